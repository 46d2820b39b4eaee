#include "app/engine_bridge.h"

#include <QProcess>
#include <QStringList>

#include "engine/download_manager.h"
#include "engine/run_controller.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

// Bounds of the neighbour-cache flush: it normally takes milliseconds.
constexpr int kArpStartTimeoutMs = 5000;
constexpr int kArpFinishTimeoutMs = 15000;

// Discovery is added to the download manager by the engine; until it is there
// the window reports "no terminal" instead of failing to build.
template <class Manager>
bool CallDiscoverAll(Manager& manager, const std::string& gateway) {
  if constexpr (requires { manager.DiscoverAll(gateway); }) {
    return manager.DiscoverAll(gateway);
  } else {
    return false;
  }
}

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

  bool DiscoverAll(const std::string& gateway) override {
    return CallDiscoverAll(CDownloadManager::Instance(), gateway);
  }

  std::vector<PositionText> Positions() override {
    std::vector<PositionText> rows;
    for (const TerminalIdentity& identity : CDownloadManager::Instance().m_Positions)
      rows.push_back({identity.MacText(), identity.IpText()});
    return rows;
  }

  bool FlushArpCache() override {
    const std::string command = GetNetworkProfile().arpFlushCommand;
    if (command.empty()) return true;
    QStringList words = QProcess::splitCommand(QString::fromStdString(command));
    if (words.isEmpty()) return true;
    const QString program = words.takeFirst();
    // Started directly, not through a shell: a missing program is a start failure
    // the operator is told about. Its output is of no interest (a non-root flush
    // complains; the cache then simply ages out).
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, words);
    if (!process.waitForStarted(kArpStartTimeoutMs)) return false;
    if (!process.waitForFinished(kArpFinishTimeoutMs)) {
      process.kill();
      process.waitForFinished(kArpStartTimeoutMs);
    }
    return true;
  }

  int RunAllPositions(const CustomizedInfoSetting& settings) override {
    const int count = CDownloadManager::Instance().GetPositionCount();
    if (count == 0) return 0;
    // Production links are opened by the production front end; until then every
    // position runs without one.
    CRunController controller;
    controller.Run(settings);
    return count;
  }
};

}  // namespace

std::unique_ptr<IEngineBridge> MakeEngineBridge() { return std::make_unique<CEngineBridge>(); }

}  // namespace zel
