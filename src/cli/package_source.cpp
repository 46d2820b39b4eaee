#include "cli/package_source.h"

#include "platform/paths.h"
#include "text/string_table.h"

namespace zel::cli {
namespace {

// A named file must hold the kind of package its option promises.
bool LoadNamed(CDownloadManager& engine, const std::string& path, int wantedKind, std::string& message) {
  int kind = PACKAGE_NONE;
  if (!engine.LoadPackageFile(AbsolutePath(path), kind)) {
    message = path + ": not a valid package (" + engine.LastLoadError() + ")";
    return false;
  }
  if (kind != wantedKind) {
    engine.ClearPackage(kind);
    message = path + ": is a " + PackageKindName(kind) + " package, not a " + PackageKindName(wantedKind) + " package";
    return false;
  }
  return true;
}

}  // namespace

void PackageSource::AddOptions(CLI::App& command) {
  auto* dir = command.add_option("--dir", directory, "Scan this directory's *.bin files (default: the program's directory)");
  auto* router = command.add_option("--router", routerFile, "Router-module package file");
  command.add_option("--wireless", wirelessFile, "Wireless-module package file");
  dir->excludes(router);
}

bool PackageSource::Load(CDownloadManager& engine, std::string& message) const {
  engine.ClearPackage(PACKAGE_ROUTER);
  engine.ClearPackage(PACKAGE_WIRELESS);
  // A directory is scanned when asked for, or when no file is named at all;
  // named files then take their slots.
  if (!directory.empty() || (routerFile.empty() && wirelessFile.empty())) {
    const std::string dir = directory.empty() ? ProgramDirectory() : AbsolutePath(directory) + "/";
    if (const int messageId = engine.LoadPackageDirectory(dir); messageId != 0) {
      message = LoadText(messageId) + " (" + dir + ")";
      return false;
    }
  }
  if (!routerFile.empty() && !LoadNamed(engine, routerFile, PACKAGE_ROUTER, message)) return false;
  if (!wirelessFile.empty() && !LoadNamed(engine, wirelessFile, PACKAGE_WIRELESS, message)) return false;
  return true;
}

}  // namespace zel::cli
