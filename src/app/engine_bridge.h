#pragma once
// What the windows need from the upgrade engine, in one small interface: the
// package slots, the one-click check, discovery and a blocking run of every
// position. The windows call it on worker threads (check, discovery,
// run) and on the user-interface thread (settings window); tests drive the
// windows through a fake.
#include <memory>
#include <string>
#include <vector>

#include "engine/display.h"
#include "engine/download_manager.h"
#include "engine/one_click_check.h"
#include "engine/run_options.h"
#include "production/customized_info.h"

namespace zel {

// One discovered terminal as the lists show it.
struct PositionText {
  std::string mac;  // "%02X-%02X-%02X-%02X-%02X-%02X"
  std::string ip;   // "%d.%d.%d.%d"
};

class IEngineBridge {
 public:
  virtual ~IEngineBridge() = default;

  // The front end and the display every position reports to (set before any run).
  virtual void Attach(bool oneClick, IDisplay* display) = 0;

  // Package slots: 0 router module, 1 wireless module.
  // Loads a compiled-in package (type "BINARY", `resourceId`) into `slot`; true when it parsed.
  virtual bool LoadEmbeddedPackage(int slot, int resourceId) = 0;
  // Parses a package file into the slot of its kind; `kind` receives that kind.
  virtual bool LoadPackageFile(const std::string& path, int& kind) = 0;
  virtual void UnloadPackage(int slot) = 0;

  // The one-click check (packages, the one terminal, its versions).
  virtual CheckOutcome RunCheck(const CheckOptions& options, const std::string& previousWirelessVersion) = 0;

  // Every terminal on the gateway's subnet, with unique addresses (the
  // workstation's ARP cache is flushed afterwards). `notes` receives what the
  // operator should be told: terminals that had to be dropped, a flush that
  // could not be started, a gateway that is no address.
  virtual bool DiscoverAll(const std::string& gateway, std::vector<std::string>& notes) = 0;
  virtual std::vector<PositionText> Positions() = 0;

  // Runs every position in parallel and returns when all have ended; the number
  // of positions that ran (0: nothing started).
  virtual int RunAllPositions(const CustomizedInfoSetting& settings) = 0;
};

// The bridge to the real engine: it owns the program's CDownloadManager and
// passes it, with the display and the run mode, to every engine operation.
class CEngineBridge final : public IEngineBridge {
 public:
  void Attach(bool oneClick, IDisplay* display) override;
  bool LoadEmbeddedPackage(int slot, int resourceId) override;
  bool LoadPackageFile(const std::string& path, int& kind) override;
  void UnloadPackage(int slot) override;
  CheckOutcome RunCheck(const CheckOptions& options, const std::string& previousWirelessVersion) override;
  bool DiscoverAll(const std::string& gateway, std::vector<std::string>& notes) override;
  std::vector<PositionText> Positions() override;
  int RunAllPositions(const CustomizedInfoSetting& settings) override;

  // The engine itself (read by tests).
  const CDownloadManager& Engine() const { return m_Engine; }

 private:
  CDownloadManager m_Engine;
  IDisplay* m_pDisplay = nullptr;
  RunMode m_Mode = RunMode::kMultiPosition;
};

std::unique_ptr<CEngineBridge> MakeEngineBridge();

}  // namespace zel
