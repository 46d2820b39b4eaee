#include "package/package_scan.h"

#include <dirent.h>
#include <strings.h>

#include "engine/download_manager.h"
#include "package/firmware_package.h"

namespace zel {
namespace {

bool HasBinExtension(const char* name) {
  std::string text(name);
  return text.size() > 4 && ::strcasecmp(text.c_str() + text.size() - 4, ".bin") == 0;
}

}  // namespace

bool ScanProgramDirectory(int& messageId, const std::string& directory) {
  messageId = 0;
  CDownloadManager& manager = CDownloadManager::Instance();
  manager.ClearPackage(PACKAGE_ROUTER);
  manager.ClearPackage(PACKAGE_WIRELESS);

  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');

  int loaded = 0;
  if (DIR* dir = ::opendir(prefix.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (!HasBinExtension(entry->d_name)) continue;
      // One parse classifies and loads: the package that was checked is the one
      // stored, even if the file changes meanwhile.
      CFirmwarePackage package;
      package.SetPath(prefix + entry->d_name);
      if (!package.Parse()) continue;  // not a package (directories and damaged files too)
      if (manager.IsPackageLoaded(package.GetKind())) {
        ::closedir(dir);
        messageId = MSG_SCAN_DUPLICATE_KIND;
        return false;
      }
      if (manager.StorePackage(std::move(package)) != PACKAGE_NONE) ++loaded;
    }
    ::closedir(dir);
  }
  if (loaded == 0) {
    messageId = MSG_SCAN_NO_PACKAGE;
    return false;
  }
  return true;
}

}  // namespace zel
