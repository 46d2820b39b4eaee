/*
 * Runs the one-click check in order: it loads the packages if needed, finds the bench terminal,
 * and reads its router and wireless versions. It then compares each loaded slot with what the
 * terminal runs.
 */
#include "engine/one_click_check.h"

#include "engine/discovery.h"
#include "engine/wireless_version.h"
#include "package/version_policy.h"
#include "platform/paths.h"
#include "text/string_table.h"

namespace zel {

CheckOutcome RunOneClickCheck(CDownloadManager& engine, const CheckOptions& options,
                              const std::string& previousWirelessVersion) {
  CheckOutcome outcome;
  outcome.rows[0].typeName = LoadText(TEXT_ROUTER_TYPE_NAME);
  outcome.rows[1].typeName = LoadText(TEXT_WIRELESS_TYPE_NAME);
  outcome.rows[1].currentVersion = previousWirelessVersion;

  if (!options.packagesLoaded) {
    outcome.messageId = engine.LoadPackageDirectory(options.directory.empty() ? ProgramDirectory() : options.directory);
    // A load failure returns at once, with only the type names filled in.
    if (outcome.messageId != 0) return outcome;
  }

  std::string routerVersion;
  if (!DiscoverRouter(engine, routerVersion)) {
    outcome.messageId = TEXT_NO_ROUTER_DETECTED;
    return outcome;
  }
  // A version text that fails IsValidVersion is treated as unknown (empty) before the comparison.
  outcome.rows[0].currentVersion = IsValidVersion(routerVersion) ? routerVersion : std::string();

  if (engine.IsPackageLoaded(PACKAGE_WIRELESS)) {
    std::string wirelessVersion;
    // Only a read that returns 0 replaces the previous wireless version.
    if (ReadWirelessVersion(engine, wirelessVersion) == 0) outcome.rows[1].currentVersion = wirelessVersion;
  }

  bool mismatch = false;
  for (int slot = 0; slot < 2; ++slot) {
    CheckRow& row = outcome.rows[static_cast<std::size_t>(slot)];
    row.loaded = engine.IsPackageLoaded(slot);
    // A slot that is not loaded shows not found and never counts as a mismatch.
    if (!row.loaded) {
      row.statusId = TEXT_NOT_FOUND;
      continue;
    }
    row.packageVersion = engine.GetPackageVersion(slot);
    row.matches = VersionsMatch(row.currentVersion, row.packageVersion);
    row.statusId = row.matches ? TEXT_WAITING_FOR_UPGRADE : TEXT_VERSION_MISMATCH;
    mismatch = mismatch || !row.matches;
  }
  // The upgrade is allowed when no loaded slot mismatches or the allow word is non-zero; two
  // unloaded slots also allow it.
  outcome.allowed = options.allowWord != 0 || !mismatch;
  return outcome;
}

}  // namespace zel
