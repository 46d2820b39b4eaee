#pragma once
// Finds the firmware packages lying next to the program: every "*.bin" file of a
// directory is classified by its content, never by its name.
#include <string>
#include <vector>

#include "package/firmware_package.h"

namespace zel {

enum class PackageScanStatus {
  kOk,             // at least one package, at most one of each kind
  kDuplicateKind,  // a second valid package of a kind already found stopped the scan
  kNoPackage,      // no valid package (or no readable directory)
};

struct PackageScan {
  PackageScanStatus status = PackageScanStatus::kNoPackage;
  // Parsed packages, one per kind at most, in the order the directory lists
  // them; after kDuplicateKind the ones found before the second of a kind.
  std::vector<CFirmwarePackage> packages;
};

// Parses each regular file whose name ends in ".bin" (any letter case, as on
// the desk PCs the files come from) in the order the directory lists them.
// Files that do not parse are skipped (directories and damaged files too). One
// parse classifies and loads: the package that was checked is the one handed
// back, even if the file changes meanwhile.
PackageScan ScanPackageDirectory(const std::string& directory);

}  // namespace zel
