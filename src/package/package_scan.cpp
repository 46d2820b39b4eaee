/*
 * Parses each ".bin" entry of a directory as a firmware package and keeps the valid ones, at most
 * one per kind. A second valid package of a kind already found ends the scan.
 */
#include "package/package_scan.h"

#include <strings.h>

#include <algorithm>

#include "platform/paths.h"

namespace zel {
namespace {

bool HasBinExtension(const std::string& name) {
  // The size > 4 test rejects a name that is only ".bin".
  return name.size() > 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".bin") == 0;
}

bool HasKind(const std::vector<CFirmwarePackage>& packages, int kind) {
  return std::any_of(packages.begin(), packages.end(),
                     [kind](const CFirmwarePackage& package) { return package.GetKind() == kind; });
}

}  // namespace

PackageScan ScanPackageDirectory(const std::string& directory) {
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');

  PackageScan scan;
  for (const std::string& name : ListDirectory(prefix)) {
    if (!HasBinExtension(name)) continue;
    CFirmwarePackage package;
    package.SetPath(prefix + name);
    if (!package.Parse()) continue;  // not a package
    // The scan stops at once, keeping the packages found before.
    if (HasKind(scan.packages, package.GetKind())) {
      scan.status = PackageScanStatus::kDuplicateKind;
      return scan;
    }
    scan.packages.push_back(std::move(package));
  }
  scan.status = scan.packages.empty() ? PackageScanStatus::kNoPackage : PackageScanStatus::kOk;
  return scan;
}

}  // namespace zel
