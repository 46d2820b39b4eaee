#pragma once
// CDownloadManager: the engine's state of one front end. The terminal
// positions found on the network and the loaded firmware packages (slot =
// kind). A front end (a zelctl command, the windows' bridge) owns one and
// hands it to the engine's operations, each declared in a header of its own:
//   discovery.h         DiscoverRouter, DiscoverAll (fill the positions)
//   wireless_version.h  ReadWirelessVersion
//   one_click_check.h   RunOneClickCheck
//   upgrade_sequence.h  RunPosition (one position's run)
//   run_controller.h    CRunController (every position in parallel)
// Changed only while no run is in progress; position threads read it without
// a lock during a run.
#include <array>
#include <string>
#include <vector>

#include "package/firmware_package.h"
#include "protocol/router/terminal_identity.h"

namespace zel {

class CDownloadManager {
 public:
  CDownloadManager() = default;
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  // Positions.
  int GetPositionCount() const { return static_cast<int>(m_Positions.size()); }
  // An all-zero identity for an index outside the list.
  TerminalIdentity GetPosition(int index) const;
  const std::vector<TerminalIdentity>& Positions() const { return m_Positions; }
  void SetPositions(std::vector<TerminalIdentity> positions) { m_Positions = std::move(positions); }
  void ClearPositions() { m_Positions.clear(); }

  // Parses `path` in the scratch slot and moves it into the slot of its kind,
  // whatever slot the caller had in mind; `kind` receives that kind. On failure the
  // other slots are untouched, `kind` is PACKAGE_NONE and LastLoadError says why.
  bool LoadPackageFile(const std::string& path, int& kind);
  // Parses the compiled-in resource ("BINARY", id) into `slot` and returns the kind
  // parsed, PACKAGE_NONE on failure. A package of the other kind is refused (the
  // slot stays not loaded): each slot feeds its own module.
  int LoadEmbeddedPackage(int slot, int resourceId);
  // Moves an already parsed package into the slot of its kind; returns that kind,
  // PACKAGE_NONE (nothing stored) when `package` is not parsed.
  int StorePackage(CFirmwarePackage&& package);
  // Empties slots 0 and 1, then stores the packages ScanPackageDirectory finds
  // in `directory` (package/package_scan.h). 0 when at least one was found;
  // else the text identifier to show: TEXT_SCAN_DUPLICATE_KIND (what was found
  // before the second package of a kind stays loaded) or TEXT_SCAN_NO_PACKAGE.
  int LoadPackageDirectory(const std::string& directory);

  // The slot's version text: empty when not loaded, "No version" when it has none.
  std::string GetPackageVersion(int slot) const;
  bool IsPackageLoaded(int slot) const;
  // Marks a slot not loaded and releases its view.
  void ClearPackage(int slot);
  // Slots 0..2 (PACKAGE_NONE is the scratch slot); an index outside them gives
  // an empty package that never loads.
  CFirmwarePackage& Package(int slot);
  const CFirmwarePackage& Package(int slot) const;
  // Why the last load failed, in plain words.
  const std::string& LastLoadError() const { return m_strLastLoadError; }

 private:
  bool IsSlot(int slot) const { return slot >= 0 && slot < static_cast<int>(m_Packages.size()); }

  std::vector<TerminalIdentity> m_Positions;
  // Slot PACKAGE_ROUTER, PACKAGE_WIRELESS, and PACKAGE_NONE as the scratch slot.
  std::array<CFirmwarePackage, 3> m_Packages;
  CFirmwarePackage m_Invalid;  // handed out for slot indices outside the array
  std::string m_strLastLoadError;
};

}  // namespace zel
