// zelctl check: the one-click check without a window. Loads the packages, finds
// the one terminal, reads the versions it runs and judges them.
// Exit 0 when the upgrade is allowed, 1 when not, 2 on a setup error (no
// package, bad file, no terminal).
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/check_report.h"
#include "cli/command.h"
#include "cli/package_source.h"
#include "engine/download_manager.h"

namespace zel::cli {
namespace {

struct CheckCommand {
  PackageSource packages;
  bool allowMismatch = false;
  bool json = false;
};

int RunCheck(const CheckCommand& options) {
  CDownloadManager engine;
  std::string message;
  if (!options.packages.Load(engine, message)) return ReportSetupError(message, options.json);
  const CheckOutcome outcome = RunCheckStep(engine, options.allowMismatch);
  PrintCheck(outcome, options.json);
  if (outcome.messageId != 0) return kExitUsage;
  return outcome.allowed ? kExitOk : kExitFailed;
}

CommandRegistration registration([](CLI::App& app, int& exitStatus) {
  auto options = std::make_shared<CheckCommand>();
  CLI::App* command = app.add_subcommand(
      "check", "Find the one terminal on the bench, read its versions and compare them with the packages");
  options->packages.AddOptions(*command);
  command->add_flag("--allow-mismatch", options->allowMismatch, "Allow the upgrade even when a version does not match");
  command->add_flag("--json", options->json, "Print one JSON object");
  command->callback([options, &exitStatus] { exitStatus = RunCheck(*options); });
});

}  // namespace
}  // namespace zel::cli
