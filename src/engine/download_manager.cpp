/*
 * Keeps the terminal positions and the firmware package slots, indexed by package kind, and fills
 * the slots from three sources. A file is parsed in the scratch slot and then moved by
 * StorePackage into the slot of the kind it turned out to be. An embedded resource is parsed
 * directly in the slot asked for and must match it. A directory scan empties both module slots and
 * stores each package it returns, and each load sets or clears the last load error.
 */
#include "engine/download_manager.h"

#include <utility>

#include "package/package_scan.h"
#include "text/text_ids.h"

namespace zel {

TerminalIdentity CDownloadManager::GetPosition(int index) const {
  if (index < 0 || index >= GetPositionCount()) return {};
  return m_Positions[static_cast<std::size_t>(index)];
}

bool CDownloadManager::LoadPackageFile(const std::string& path, int& kind) {
  kind = PACKAGE_NONE;
  // Parsing happens in the scratch slot, so a file that fails leaves the router and wireless slots
  // as they were.
  CFirmwarePackage& scratch = m_Packages[PACKAGE_NONE];
  scratch.SetPath(path);
  if (!scratch.Parse()) {
    m_strLastLoadError = scratch.LastError();
    scratch.Reset();  // nothing worth keeping mapped
    return false;
  }
  kind = StorePackage(std::move(scratch));
  return kind != PACKAGE_NONE;
}

int CDownloadManager::StorePackage(CFirmwarePackage&& package) {
  // An unparsed package, or one whose kind names neither module, is refused and no slot changes.
  const int kind = package.IsParsed() ? package.GetKind() : PACKAGE_NONE;
  if (kind != PACKAGE_ROUTER && kind != PACKAGE_WIRELESS) {
    m_strLastLoadError = "package is not parsed";
    return PACKAGE_NONE;
  }
  // Replaces any package already in that slot.
  m_Packages[static_cast<std::size_t>(kind)] = std::move(package);
  m_strLastLoadError.clear();
  return kind;
}

int CDownloadManager::LoadEmbeddedPackage(int slot, int resourceId) {
  if (slot != PACKAGE_ROUTER && slot != PACKAGE_WIRELESS) {
    m_strLastLoadError = "slot " + std::to_string(slot) + " cannot hold a package";
    return PACKAGE_NONE;
  }
  CFirmwarePackage& package = m_Packages[static_cast<std::size_t>(slot)];
  package.SetResource(resourceId);
  if (!package.Parse()) {
    m_strLastLoadError = package.LastError();
    return PACKAGE_NONE;
  }
  // A router package in the wireless slot (or the reverse) would be written into
  // the wrong module; the resource is refused instead.
  if (package.GetKind() != slot) {
    m_strLastLoadError = std::string("resource ") + std::to_string(resourceId) + " holds a " +
                         PackageKindName(package.GetKind()) + " package, not a " + PackageKindName(slot) + " one";
    package.Reset();
    return PACKAGE_NONE;
  }
  m_strLastLoadError.clear();
  return slot;
}

int CDownloadManager::LoadPackageDirectory(const std::string& directory) {
  // Both slots are cleared first, so a scan that finds nothing leaves both module slots not
  // loaded.
  ClearPackage(PACKAGE_ROUTER);
  ClearPackage(PACKAGE_WIRELESS);
  PackageScan scan = ScanPackageDirectory(directory);
  for (CFirmwarePackage& package : scan.packages) StorePackage(std::move(package));
  switch (scan.status) {
    // kNoPackage, and any status not listed, ends in TEXT_SCAN_NO_PACKAGE below.
    case PackageScanStatus::kOk: return 0;
    case PackageScanStatus::kDuplicateKind: return TEXT_SCAN_DUPLICATE_KIND;
    case PackageScanStatus::kNoPackage: break;
  }
  return TEXT_SCAN_NO_PACKAGE;
}

std::string CDownloadManager::GetPackageVersion(int slot) const {
  return IsSlot(slot) ? m_Packages[static_cast<std::size_t>(slot)].GetVersionText() : std::string();
}

bool CDownloadManager::IsPackageLoaded(int slot) const {
  return IsSlot(slot) && m_Packages[static_cast<std::size_t>(slot)].IsParsed();
}

void CDownloadManager::ClearPackage(int slot) {
  if (IsSlot(slot)) m_Packages[static_cast<std::size_t>(slot)].Reset();
}

CFirmwarePackage& CDownloadManager::Package(int slot) {
  if (!IsSlot(slot)) {
    // It is reset on every such call, so nothing a caller did to the returned package lasts until
    // the next out-of-range request.
    m_Invalid.Reset();
    return m_Invalid;
  }
  return m_Packages[static_cast<std::size_t>(slot)];
}

const CFirmwarePackage& CDownloadManager::Package(int slot) const {
  return IsSlot(slot) ? m_Packages[static_cast<std::size_t>(slot)] : m_Invalid;
}

}  // namespace zel
