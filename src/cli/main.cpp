// zelctl: the command-line face of ZEL.
#include <cstdio>

#include "cli/command.h"
#include "platform/resource_limits.h"

namespace zel::cli {
std::vector<CommandInstaller>& Installers() {
  static std::vector<CommandInstaller> installers;
  return installers;
}
}  // namespace zel::cli

int main(int argc, char** argv) {
  using namespace zel::cli;
  // A line of positions holds several descriptors per position at once.
  zel::RaiseOpenFileLimit();
  CLI::App app{"zelctl - firmware upgrade and personalisation of two-module terminals"};
  app.set_version_flag("--version", std::string("zelctl ") + ZEL_VERSION);
  app.require_subcommand(1);
  int exitStatus = kExitOk;
  for (auto& install : Installers()) install(app, exitStatus);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  return exitStatus;
}
