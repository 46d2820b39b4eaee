#include "engine/one_click_check.h"

#include "engine/download_manager.h"
#include "package/firmware_package.h"
#include "package/package_scan.h"
#include "package/version_policy.h"
#include "platform/paths.h"
#include "platform/string_table.h"

namespace zel {
namespace {

constexpr int kNoRouterDetected = 137;
constexpr int kWaitingForUpgrade = 155;
constexpr int kVersionMismatch = 153;
constexpr int kNotFound = 158;
constexpr int kRouterTypeName = 147;
constexpr int kWirelessTypeName = 150;

}  // namespace

CheckOutcome RunOneClickCheck(const CheckOptions& options, const std::string& previousWirelessVersion) {
  CheckOutcome outcome;
  CDownloadManager& manager = CDownloadManager::Instance();
  outcome.rows[0].typeName = LoadText(kRouterTypeName);
  outcome.rows[1].typeName = LoadText(kWirelessTypeName);
  outcome.rows[1].currentVersion = previousWirelessVersion;

  if (!options.packagesLoaded && !ScanProgramDirectory(outcome.messageId, options.directory.empty() ? ProgramDirectory() : options.directory)) return outcome;

  std::string routerVersion;
  if (!manager.DiscoverRouter(routerVersion)) {
    outcome.messageId = kNoRouterDetected;
    return outcome;
  }
  outcome.rows[0].currentVersion = IsValidVersion(routerVersion) ? routerVersion : std::string();

  if (manager.IsPackageLoaded(PACKAGE_WIRELESS)) {
    std::string wirelessVersion;
    if (manager.ReadWirelessVersion(wirelessVersion) == 0) outcome.rows[1].currentVersion = wirelessVersion;
  }

  bool mismatch = false;
  for (int slot = 0; slot < 2; ++slot) {
    CheckRow& row = outcome.rows[static_cast<std::size_t>(slot)];
    row.loaded = manager.IsPackageLoaded(slot);
    if (!row.loaded) {
      row.statusId = kNotFound;
      continue;
    }
    row.packageVersion = manager.GetPackageVersion(slot);
    row.matches = VersionsMatch(row.currentVersion, row.packageVersion);
    row.statusId = row.matches ? kWaitingForUpgrade : kVersionMismatch;
    mismatch = mismatch || !row.matches;
  }
  outcome.allowed = options.allowWord != 0 || !mismatch;
  return outcome;
}

}  // namespace zel
