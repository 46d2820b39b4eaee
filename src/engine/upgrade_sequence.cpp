/*
 * Runs one position's upgrade on the calling thread: RunPosition builds the position task and
 * opens its log, and RunModuleSteps connects and logs the serial and MAC. It then runs the router
 * transfer, its NVRAM erase and the wireless download in that order, stopping at the first
 * failure. The finish then always disconnects and reports. Each step records its failure on the
 * task, so the task's result is what RunPosition returns.
 */
#include "engine/upgrade_sequence.h"

#include <string>

#include "engine/position_task.h"
#include "engine/router_transfer.h"
#include "engine/wireless_download.h"
#include "platform/clock.h"
#include "text/string_table.h"

namespace zel {
namespace {

constexpr std::uint32_t kPauseAfterModuleMs = 1000;
constexpr std::uint32_t kPauseAfterNvramEraseMs = 3000;
constexpr std::uint32_t kFinishPauseOneClickMs = 3000;
constexpr std::uint32_t kFinishPauseBeforeRestoreMs = 500;
constexpr std::uint32_t kFinishPauseAfterRestoreMs = 2000;

// The module steps; each runs only while everything before it succeeded.
void RunModuleSteps(CPositionTask& task, const CDownloadManager& engine, const std::string& mac) {
  task.ShowStatus(TEXT_CREATE_TCP_CONNECTION, Colour::kRunning);
  if (!task.Caller().Connect(task.Identity().IpText())) {
    task.Fail(RESULT_CONNECT_FAILED);
    return;
  }
  if (task.Settings().DO_LT == 1) {
    // Production personalisation is not part of this build: refuse the run
    // rather than upgrade a unit that was meant to be personalised too.
    task.Fail(RESULT_PRODUCTION_UNAVAILABLE);
    task.SetDetail(LoadText(RESULT_PRODUCTION_UNAVAILABLE));
    return;
  }
  std::string mobileSn;
  if (task.Caller().At().AT_QuerySn(mobileSn)) {
    task.ShowMobileSn(mobileSn);
    task.Log().Log("Mobile SN: %s", mobileSn.c_str());
  } else {
    task.Log().Log("Fail to read mobile sn!");
  }
  task.Log().Log("Mac Address: %s", mac.c_str());

  if (engine.IsPackageLoaded(PACKAGE_ROUTER)) {
    task.EnterModule(Module::kRouter);
    // The router verdict is reported and the pause taken even when the transfer failed; only then
    // does a failure end the run.
    const bool transferred = TransferRouterImages(task, engine.Package(PACKAGE_ROUTER));
    task.ReportResult();
    PauseMs(kPauseAfterModuleMs);
    if (!transferred) return;
    task.EnterModule(Module::kNone);
    // ClearRouterNvram leaves the result to its caller, so the erase failure is set here.
    if (!ClearRouterNvram(task)) {
      task.Fail(RESULT_NVRAM_ERASE_FAILED);
      return;
    }
    PauseMs(kPauseAfterNvramEraseMs);
  }
  if (engine.IsPackageLoaded(PACKAGE_WIRELESS)) {
    task.EnterModule(Module::kWireless);
    const bool downloaded = DownloadWirelessModule(task, engine.Package(PACKAGE_WIRELESS));
    task.ReportResult();
    // Unlike the router step, the pause follows only a successful download.
    if (!downloaded) return;
    PauseMs(kPauseAfterModuleMs);
  }
}

}  // namespace

int RunPosition(const CDownloadManager& engine, int index, const RunOptions& options) {
  CPositionTask task(index, engine.GetPosition(index), options);
  task.Log().Open(index, task.IsOneClick());
  const std::string mac = task.Identity().MacText();
  task.Log().Log("Mac Address: %s", mac.c_str());

  RunModuleSteps(task, engine, mac);

  // The finish always runs.
  task.EnterModule(Module::kNone);
  if (task.IsOneClick()) {
    PauseMs(kFinishPauseOneClickMs);
  } else {
    PauseMs(kFinishPauseBeforeRestoreMs);
    // The default address is restored only in multi-position mode and only after a fully
    // successful run, with a pause on either side.
    if (task.Succeeded()) RestoreRouterIp(task);
    PauseMs(kFinishPauseAfterRestoreMs);
  }
  task.Caller().Disconnect();
  task.ReportResult();
  task.Log().Log("%s", std::string(50, '+').c_str());
  task.Log().Close();
  return task.Result();
}

}  // namespace zel
