// zelctl upgrade: the product's main job from the command line.
//   --one-click     check the one terminal on the bench, then upgrade it
//   --gateway IP    find every terminal on that subnet, give each its own
//                   address and upgrade them all in parallel
// Exit 0 when every position succeeded, 1 when any failed, 2 on a usage or
// setup error (no package, bad file, no terminal found).
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/check_report.h"
#include "cli/command.h"
#include "cli/console_display.h"
#include "cli/package_source.h"
#include "engine/discovery.h"
#include "engine/download_manager.h"
#include "engine/run_controller.h"
#include "text/string_table.h"
#include "production/config_ini.h"
#include "production/customized_info.h"

namespace zel::cli {
namespace {

// Parsed options of one upgrade run. packages decides where firmware packages come from and adds
// its own options to the command.
struct UpgradeCommand {
  PackageSource packages;
  bool oneClick = false;
  std::string gateway;
  bool allowMismatch = false;
  bool json = false;
};

// Read afresh for each run from a local CConfigIni. RunUpgrade checks DO_LT in the returned record
// before any search.
CustomizedInfoSetting ReadSettings() {
  CustomizedInfoSetting settings;
  CConfigIni ini;
  // A settings file that cannot be read leaves the record's defaults: upgrade only.
  LoadCustomizedInfo(ini, settings);
  return settings;
}

// Finds the terminals of the run; false with a message when there are none.
bool FindPositions(CDownloadManager& engine, const UpgradeCommand& options, CConsoleDisplay& display,
                   std::string& message, int& status) {
  // One-click: the check step's rows are reported, as JSON or as a table, before the verdict is
  // acted on.
  if (options.oneClick) {
    const CheckOutcome outcome = RunCheckStep(engine, options.allowMismatch);
    if (options.json) {
      nlohmann::json rows = nlohmann::json::array();
      for (const CheckRow& row : outcome.rows) {
        rows.push_back({{"type", row.typeName}, {"current", row.currentVersion}, {"package", row.packageVersion},
                        {"status", LoadText(row.statusId)}});
      }
      std::printf("%s\n", nlohmann::json{{"event", "check"}, {"rows", rows}, {"allowed", outcome.allowed}}
                              .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                              .c_str());
    } else {
      PrintCheck(outcome, false);
    }
    // A message id means the check itself could not proceed, which is a setup error (status 2). A
    // version mismatch without --allow-mismatch is a failure (status 1) instead.
    if (outcome.messageId != 0) {
      message = LoadText(outcome.messageId);
      status = kExitUsage;
      return false;
    }
    if (!outcome.allowed) {
      message = "the versions do not match; use --allow-mismatch to upgrade anyway";
      status = kExitFailed;
      return false;
    }
    return true;
  }
  // Multi-position: DiscoverAll searches the gateway's subnet. Its notes pass through the display,
  // so they appear in the chosen style, JSON events included.
  std::vector<std::string> notes;
  const bool found = DiscoverAll(engine, options.gateway, &notes);
  for (const std::string& note : notes) display.ShowMessage(note);
  if (!found) {
    message = LoadText(TEXT_NO_ROUTER_DETECTED);
    status = kExitUsage;
    return false;
  }
  return true;
}

int RunUpgrade(const UpgradeCommand& options) {
  CDownloadManager engine;
  std::string message;
  // Packages are loaded first, so a missing or wrong package fails before any terminal is
  // searched.
  if (!options.packages.Load(engine, message)) return ReportSetupError(message, options.json);
  RunOptions run;
  run.mode = options.oneClick ? RunMode::kOneClick : RunMode::kMultiPosition;
  run.settings = ReadSettings();
  // A DO_LT of 1 refuses the run before any search.
  if (run.settings.DO_LT == 1) return ReportSetupError(LoadText(RESULT_PRODUCTION_UNAVAILABLE), options.json);

  // The display exists only once packages and settings are in place. In table style its
  // constructor starts the redraw thread.
  CConsoleDisplay display(DefaultStyle(options.json), stdout);
  int status = kExitOk;
  if (!FindPositions(engine, options, display, message, status)) {
    // Setup errors go through ReportSetupError. A version mismatch only prints to stderr and
    // returns kExitFailed.
    if (status == kExitUsage) return ReportSetupError(message, options.json);
    std::fprintf(stderr, "zelctl: %s\n", message.c_str());
    return status;
  }

  // Rows must exist for every found position before the controller starts reporting into the
  // display.
  display.SetPositions(engine.Positions());
  run.display = &display;
  CRunController controller;
  const std::vector<PositionOutcome> outcomes =
      controller.Run(engine, run, [&display](const PositionOutcome& outcome) {
        display.ShowResult(outcome.position, outcome.result, LoadText(outcome.result), outcome.elapsedMs);
      });

  int passed = 0;
  // Only RESULT_SUCCESS counts as passed. For example, 2 successes among 3 outcomes gives failed =
  // 1 and exit status 1.
  for (const PositionOutcome& outcome : outcomes) passed += outcome.result == RESULT_SUCCESS ? 1 : 0;
  const int failed = static_cast<int>(outcomes.size()) - passed;
  display.ShowSummary(passed, failed);
  return failed == 0 ? kExitOk : kExitFailed;
}

CommandRegistration registration([](CLI::App& app, int& exitStatus) {
  auto options = std::make_shared<UpgradeCommand>();
  CLI::App* command = app.add_subcommand("upgrade", "Upgrade one terminal (--one-click) or every terminal on a subnet (--gateway)");
  options->packages.AddOptions(*command);
  auto* oneClick = command->add_flag("--one-click", options->oneClick, "Check the one terminal on the bench, then upgrade it");
  auto* gateway = command->add_option("--gateway", options->gateway, "Find and upgrade every terminal on this gateway's subnet");
  oneClick->excludes(gateway);
  command->add_flag("--allow-mismatch", options->allowMismatch, "Upgrade even when a version does not match (--one-click)");
  command->add_flag("--json", options->json, "One JSON object per line for every report");
  command->callback([options, oneClick, gateway, &exitStatus] {
    // Catches the case of neither option being given, since excludes only forbids giving both.
    if (oneClick->count() == 0 && gateway->count() == 0) {
      std::fprintf(stderr, "zelctl upgrade: give --one-click or --gateway IP\n");
      exitStatus = kExitUsage;
      return;
    }
    exitStatus = RunUpgrade(*options);
  });
});

}  // namespace
}  // namespace zel::cli
