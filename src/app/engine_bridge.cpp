/*
 * Forwards each window request to the owned CDownloadManager and turns engine results into the
 * bridge's simpler forms: a package kind into a bool, terminal identities into text rows, and a
 * run into a position count. Attach must come first, because RunAllPositions copies the stored
 * display and mode into the run options.
 */
#include "app/engine_bridge.h"

#include "engine/discovery.h"
#include "engine/run_controller.h"

namespace zel {

void CEngineBridge::Attach(bool oneClick, IDisplay* display) {
  m_Mode = oneClick ? RunMode::kOneClick : RunMode::kMultiPosition;
  m_pDisplay = display;
}

bool CEngineBridge::LoadEmbeddedPackage(int slot, int resourceId) {
  // PACKAGE_NONE is the engine's answer when no package came from the resource, so any other kind
  // counts as loaded.
  return m_Engine.LoadEmbeddedPackage(slot, resourceId) != PACKAGE_NONE;
}

bool CEngineBridge::LoadPackageFile(const std::string& path, int& kind) { return m_Engine.LoadPackageFile(path, kind); }

void CEngineBridge::UnloadPackage(int slot) { m_Engine.ClearPackage(slot); }

CheckOutcome CEngineBridge::RunCheck(const CheckOptions& options, const std::string& previousWirelessVersion) {
  return RunOneClickCheck(m_Engine, options, previousWirelessVersion);
}

bool CEngineBridge::DiscoverAll(const std::string& gateway, std::vector<std::string>& notes) {
  return zel::DiscoverAll(m_Engine, gateway, &notes);
}

std::vector<PositionText> CEngineBridge::Positions() {
  std::vector<PositionText> rows;
  for (const TerminalIdentity& identity : m_Engine.Positions()) rows.push_back({identity.MacText(), identity.IpText()});
  return rows;
}

int CEngineBridge::RunAllPositions(const CustomizedInfoSetting& settings) {
  const int count = m_Engine.GetPositionCount();
  // With no discovered positions no controller is built, and 0 tells the caller nothing started.
  if (count == 0) return 0;
  // Production links come with the production front end; until then every
  // position runs without one (and the engine refuses production runs).
  RunOptions options;
  options.display = m_pDisplay;
  options.mode = m_Mode;
  options.settings = settings;
  CRunController controller;
  // Run blocks until every position has ended, so the count returned covers positions that have
  // finished.
  controller.Run(m_Engine, options);
  return count;
}

std::unique_ptr<CEngineBridge> MakeEngineBridge() { return std::make_unique<CEngineBridge>(); }

}  // namespace zel
