#include "cli/package_source.h"

#include "engine/download_manager.h"
#include "package/package_scan.h"
#include "platform/paths.h"
#include "platform/string_table.h"

namespace zel::cli {
namespace {

// A named file must hold the kind of package its option promises.
bool LoadNamed(const std::string& path, int wantedKind, std::string& message) {
  CDownloadManager& manager = CDownloadManager::Instance();
  int kind = PACKAGE_NONE;
  if (!manager.LoadPackageFile(AbsolutePath(path), kind)) {
    message = path + ": not a valid package (" + manager.LastLoadError() + ")";
    return false;
  }
  if (kind != wantedKind) {
    manager.ClearPackage(kind);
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

bool PackageSource::Load(std::string& message) const {
  CDownloadManager& manager = CDownloadManager::Instance();
  manager.ClearPackage(PACKAGE_ROUTER);
  manager.ClearPackage(PACKAGE_WIRELESS);
  // A directory is scanned when asked for, or when no file is named at all;
  // named files then take their slots.
  if (!directory.empty() || (routerFile.empty() && wirelessFile.empty())) {
    int messageId = 0;
    const std::string dir = directory.empty() ? ProgramDirectory() : AbsolutePath(directory) + "/";
    if (!ScanProgramDirectory(messageId, dir)) {
      message = LoadText(messageId) + " (" + dir + ")";
      return false;
    }
  }
  if (!routerFile.empty() && !LoadNamed(routerFile, PACKAGE_ROUTER, message)) return false;
  if (!wirelessFile.empty() && !LoadNamed(wirelessFile, PACKAGE_WIRELESS, message)) return false;
  return true;
}

}  // namespace zel::cli
