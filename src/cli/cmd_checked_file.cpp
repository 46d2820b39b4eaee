// zelctl checked-file verify FILE [--json]: runs the full check that production
// list files get before use and says which check failed.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "production/crc_file.h"

namespace zel::cli {
namespace {

struct VerifyOptions {
  std::string path;
  bool json = false;
};

// The exit status follows only the result of Open: kExitOk when valid, kExitFailed otherwise. The
// JSON report always carries both lengths, and carries an error text only when the file is
// invalid.
int RunVerify(const VerifyOptions& options) {
  CCrcFile file;
  const bool valid = file.Open(options.path);
  if (options.json) {
    nlohmann::json report = {{"valid", valid},
                             {"header_length", file.HeaderLength()},
                             {"payload_length", file.PayloadLength()}};
    if (!valid) report["error"] = file.LastErrorText();
    std::printf("%s\n", report.dump().c_str());
  } else if (valid) {
    std::printf("%s: valid checked file, header %u bytes, payload %u bytes\n", options.path.c_str(),
                file.HeaderLength(), file.PayloadLength());
  } else {
    std::printf("%s: invalid checked file: %s\n", options.path.c_str(), file.LastErrorText().c_str());
  }
  return valid ? kExitOk : kExitFailed;
}

// Runs during static initialisation. It queues the installer in Installers(), and main() calls
// each installer once with the application and the shared exit status.
CommandRegistration reg([](CLI::App& app, int& exitStatus) {
  auto* group = app.add_subcommand("checked-file", "Checked data files (production list files)");
  // The bare group does nothing by itself: exactly one sub-command (here only verify) must follow
  // it.
  group->require_subcommand(1);
  // Held by shared_ptr because the callback runs after this installer has returned. The parser
  // writes FILE and --json into it before the callback reads it.
  auto options = std::make_shared<VerifyOptions>();
  auto* verify = group->add_subcommand("verify", "Verify the header and block checksums of a checked file");
  verify->add_option("FILE", options->path, "File to verify")->required();
  verify->add_flag("--json", options->json, "Print one JSON object");
  verify->callback([&exitStatus, options] { exitStatus = RunVerify(*options); });
});

}  // namespace
}  // namespace zel::cli
