#include "app/engine_bridge.h"

#include "engine/download_manager.h"
#include "engine/run_controller.h"

namespace zel {
namespace {

class CEngineBridge final : public IEngineBridge {
 public:
  void Attach(bool oneClick, IDisplay* display) override {
    CDownloadManager& manager = CDownloadManager::Instance();
    manager.m_bOneClick = oneClick;
    manager.m_pDisplay = display;
  }

  bool LoadEmbeddedPackage(int slot, int resourceId) override {
    return CDownloadManager::Instance().LoadEmbeddedPackage(slot, resourceId) != PACKAGE_NONE;
  }

  bool LoadPackageFile(const std::string& path, int& kind) override {
    return CDownloadManager::Instance().LoadPackageFile(path, kind);
  }

  void UnloadPackage(int slot) override { CDownloadManager::Instance().ClearPackage(slot); }

  CheckOutcome RunCheck(const CheckOptions& options, const std::string& previousWirelessVersion) override {
    return RunOneClickCheck(options, previousWirelessVersion);
  }

  bool DiscoverAll(const std::string& gateway, std::vector<std::string>& notes) override {
    return CDownloadManager::Instance().DiscoverAll(gateway, &notes);
  }

  std::vector<PositionText> Positions() override {
    std::vector<PositionText> rows;
    for (const TerminalIdentity& identity : CDownloadManager::Instance().m_Positions)
      rows.push_back({identity.MacText(), identity.IpText()});
    return rows;
  }

  int RunAllPositions(const CustomizedInfoSetting& settings) override {
    const int count = CDownloadManager::Instance().GetPositionCount();
    if (count == 0) return 0;
    // Production links come with the production front end; until then every
    // position runs without one (and the engine refuses production runs).
    CRunController controller;
    controller.Run(settings);
    return count;
  }
};

}  // namespace

std::unique_ptr<IEngineBridge> MakeEngineBridge() { return std::make_unique<CEngineBridge>(); }

}  // namespace zel
