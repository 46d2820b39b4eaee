// zelctl package inspect FILE [--json]: checks a firmware package completely
// (every header and block CRC) and lists its units; an invalid package gets a
// plain description of what is wrong and where.
//
// JSON contract: {"valid": bool, "kind": "router"|"wireless"|"none",
// "version": string, "units": [{"type": int, "length": int, "blocks": int}],
// "error": string (only when invalid)}. Unit and block indices in error texts
// count from 0. Exit 0 valid, 1 invalid, 2 usage error.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "package/firmware_package.h"
#include "platform/paths.h"

namespace zel::cli {
namespace {

struct InspectOptions {
  std::string path;
  bool json = false;
};

void PrintJson(const CFirmwarePackage& package, bool valid) {
  nlohmann::json units = nlohmann::json::array();
  for (int i = 0; i < package.GetUnitCount(); ++i) {
    const PackageUnit& unit = package.GetUnit(i);
    units.push_back({{"type", unit.UnitType}, {"length", unit.DataLength}, {"blocks", unit.BlockCount()}});
  }
  nlohmann::json report = {{"valid", valid},
                           {"kind", PackageKindName(package.GetKind())},
                           {"version", package.GetVersionText()},
                           {"units", units}};
  if (!valid) report["error"] = package.LastError();
  // Version texts are raw prelude bytes: replace what is not UTF-8 rather than fail.
  std::printf("%s\n", report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void PrintTable(const CFirmwarePackage& package, const std::string& path, bool valid) {
  std::printf("Package: %s\n", path.c_str());
  std::printf("Valid:   %s\n", valid ? "yes" : "no");
  std::printf("Kind:    %s\n", PackageKindName(package.GetKind()));
  if (valid) std::printf("Version: %s\n", package.GetVersionText().c_str());
  if (package.GetUnitCount() > 0) {
    std::printf("Units%s:\n", valid ? "" : " checked before the fault");
    std::printf("  %3s  %-10s  %10s  %6s  %10s  %-10s  %s\n", "#", "Type", "Length", "Blocks", "Block size", "Date",
                "Unit version");
    for (int i = 0; i < package.GetUnitCount(); ++i) {
      const PackageUnit& unit = package.GetUnit(i);
      std::printf("  %3d  0x%08X  %10u  %6llu  %10u  %-10s  %s\n", i, unit.UnitType, unit.DataLength,
                  static_cast<unsigned long long>(unit.BlockCount()), unit.BlockSize,
                  FieldText(unit.BuildDate).c_str(), FieldText(unit.UnitVersion).c_str());
    }
    if (valid) std::printf("Total data: %u bytes\n", package.GetTotalDataLength());
  }
  if (!valid) std::printf("Error:   %s\n", package.LastError().c_str());
}

int RunInspect(const InspectOptions& options) {
  CFirmwarePackage package;
  package.SetPath(AbsolutePath(options.path));
  const bool valid = package.Parse();
  if (options.json) {
    PrintJson(package, valid);
  } else {
    PrintTable(package, options.path, valid);
  }
  return valid ? kExitOk : kExitFailed;
}

CommandRegistration reg([](CLI::App& app, int& exitStatus) {
  auto* group = app.add_subcommand("package", "Firmware packages");
  group->require_subcommand(1);
  auto options = std::make_shared<InspectOptions>();
  auto* inspect = group->add_subcommand("inspect", "Check a package completely and list its units");
  inspect->add_option("FILE", options->path, "Package file (.bin)")->required();
  inspect->add_flag("--json", options->json, "Print one JSON object");
  inspect->callback([&exitStatus, options] { exitStatus = RunInspect(*options); });
});

}  // namespace
}  // namespace zel::cli
