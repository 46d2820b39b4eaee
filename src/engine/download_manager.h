#pragma once
// The process-wide download manager: terminal positions found on the network, the
// loaded firmware packages (slot = kind), the front-end mode and the display.
// Written only while no run is in progress; position threads read it without a
// lock during a run.
//
// The run and discovery operations (RunPosition, DiscoverRouter, DiscoverAll,
// ReadWirelessVersion) are declared here by the code that implements them, in
// files of their own.
#include <array>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/terminal_identity.h"
#include "package/firmware_package.h"

namespace zel {

class CQarnLink;
struct CustomizedInfoSetting;

class CDownloadManager {
 public:
  static CDownloadManager& Instance();

  CDownloadManager() = default;
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  // Positions.
  int GetPositionCount() const { return static_cast<int>(m_Positions.size()); }
  // An all-zero identity for an index outside the list.
  TerminalIdentity GetPosition(int index) const;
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

  // The slot's version text: empty when not loaded, "No version" when it has none.
  std::string GetPackageVersion(int slot) const;
  bool IsPackageLoaded(int slot) const;
  // Marks a slot not loaded and releases its view.
  void ClearPackage(int slot);
  // Slots 0..2; an index outside them gives an empty package that never loads.
  CFirmwarePackage& Package(int slot);
  const CFirmwarePackage& Package(int slot) const;
  // Why the last load failed, in plain words.
  const std::string& LastLoadError() const { return m_strLastLoadError; }

  // Discovery (engine/discovery.cpp). DiscoverRouter finds the one terminal on
  // the bench and returns its router's version text; DiscoverAll finds every
  // terminal on the gateway's subnet and gives each a unique address (the
  // terminals it had to drop, and an ARP-cache flush that could not be started,
  // are described in `notes` for the operator); ReadWirelessVersion
  // asks position 0's wireless module for its version: 0, or 119 when the
  // terminal cannot be reached.
  bool DiscoverRouter(std::string& version);
  bool DiscoverAll(const std::string& gateway, std::vector<std::string>* notes = nullptr);
  int ReadWirelessVersion(std::string& version);

  // One position's run on the calling thread (engine/upgrade_sequence.cpp);
  // returns the result identifier, 103 on success.
  int RunPosition(int index, CQarnLink* link, const CustomizedInfoSetting& settings);

  // Back to the start-up state: no positions, no packages, multi-position mode, no
  // display. For tests and for a front end that restarts its session.
  void ResetForTest();

  std::vector<TerminalIdentity> m_Positions;
  // Slot PACKAGE_ROUTER, PACKAGE_WIRELESS, and PACKAGE_NONE as the scratch slot.
  std::array<CFirmwarePackage, 3> m_Packages;
  bool m_bOneClick = false;
  IDisplay* m_pDisplay = nullptr;

 private:
  bool IsSlot(int slot) const { return slot >= 0 && slot < static_cast<int>(m_Packages.size()); }

  CFirmwarePackage m_Invalid;  // handed out for slot indices outside the array
  std::string m_strLastLoadError;
};

}  // namespace zel
