/*
 * Drives the wireless module's download for one position. DownloadWirelessModule backs up NV when
 * the module still answers AT, starts the link's receive thread, and asks the router to switch the
 * module to the downloader. It polls until the module reports that mode, sends the begin packet,
 * then streams every unit block by block and restarts the module. Each helper returns at its first
 * failure with the task's result already set, so the caller only checks the returned flag.
 */
#include "engine/wireless_download.h"

#include "engine/router_transfer.h"
#include "package/unit_data_reader.h"
#include "platform/clock.h"
#include "protocol/router/router_control.h"
#include "protocol/router/router_packet.h"

namespace zel {
namespace {

constexpr std::uint32_t kPauseAfterNvBackupMs = 3000;
constexpr std::uint32_t kPauseAfterRecvStartMs = 1000;
constexpr std::uint32_t kDloaderModeWaitMs = 30000;
constexpr int kSwitchAttempts = 3;
constexpr std::uint32_t kSwitchRetryPauseMs = 1000;
constexpr std::uint32_t kModePollPauseMs = 100;
constexpr int kRebootAttempts = 3;
constexpr std::uint32_t kRebootRetryPauseMs = 1000;

bool SwitchToDloaderMode(CPositionTask& task) {
  task.Log().Log("Switch to Dloader mode");
  for (int attempt = 0; attempt < kSwitchAttempts; ++attempt) {
    // A fresh control link is made for each of the three tries, and a failed try pauses a second
    // before the next.
    CRouterControl link(task.Identity().ip, task.Identity());
    if (link.SwitchWirelessToDloader()) return true;
    PauseMs(kSwitchRetryPauseMs);
  }
  return false;
}

bool WaitWirelessMode(CPositionTask& task, std::uint32_t timeoutMs, std::uint8_t wantedMode) {
  const std::uint64_t start = TickMs();
  const std::uint64_t limit = ScaleTimeout(timeoutMs);
  CRouterControl link(task.Identity().ip, task.Identity());
  // The scaled limit bounds the whole poll; one link is reused, and a mode other than the wanted
  // one is logged and asked for again at once.
  while (TickMs() - start <= limit) {
    std::uint8_t mode = 0;
    const int code = link.GetWirelessMode(mode);
    if (code == RC_MODE_OK && mode == wantedMode) return true;
    if (code == RC_MODE_OK) {
      task.Log().Log("Get wireless mode status[%0x]", mode);
    } else {
      task.Log().Log("Get wireless mode result[%0d]", code);
      // A failed send or another router's reply comes back at once: pause so the
      // poll does not spin.
      if (code != RC_MODE_NO_REPLY) PauseMs(kModePollPauseMs);
    }
  }
  return false;
}

bool DownloadWirelessUnits(CPositionTask& task, const CFirmwarePackage& package) {
  CDloaderExchange& dloader = task.Caller().Dloader();
  CUnitDataReader reader(package, WIRELESS_BLOCK_SIZE);
  task.ShowDownloadingStatus();
  task.Log().Log("File Path: %s", package.GetPath().c_str());
  const std::uint32_t totalBytes = package.GetTotalDataLength();
  std::uint32_t sentBytes = 0;

  for (int index = 0; index < package.GetUnitCount(); ++index) {
    const int unit = index + 1;
    const PackageUnit& header = package.GetUnit(index);
    // Each unit is opened with its type and length, written block by block, then closed with the
    // same pair; any refusal fails the whole download.
    if (!dloader.DLD_Init(header.UnitType, header.DataLength)) {
      task.Log().Log("Unit%d: Download Init Fail", unit);
      return task.Fail(RESULT_DOWNLOAD_FAILED);
    }
    reader.SelectUnit(index);
    const std::uint32_t blocks = reader.ChunkCount(index);
    // Block numbers restart at 1 for each unit.
    for (std::uint32_t block = 1; block <= blocks; ++block) {
      const std::span<const std::uint8_t> chunk = reader.NextChunk();
      if (!dloader.DIAG_Write(block, static_cast<std::uint16_t>(chunk.size()), chunk.data())) {
        task.Log().Log("Unit%d Block%u: Download Fail", unit, block);
        return task.Fail(RESULT_DOWNLOAD_FAILED);
      }
      sentBytes += static_cast<std::uint32_t>(chunk.size());
      // Progress runs from 2 to 99 over all units, the +1 keeping the divisor non-zero: with 999
      // bytes in total, 500 sent gives 2 + 49 = 51 and all 999 give 2 + 97 = 99.
      task.SetPercent(
          2 + static_cast<int>(static_cast<double>(sentBytes) * 98.0 / (static_cast<double>(totalBytes) + 1.0)));
    }
    if (!dloader.DLD_End(header.UnitType, header.DataLength)) {
      task.Log().Log("Unit%d: Download End Fail", unit);
      return task.Fail(RESULT_DOWNLOAD_FAILED);
    }
  }
  return true;
}

}  // namespace

bool DownloadWirelessModule(CPositionTask& task, const CFirmwarePackage& package) {
  task.SetPercent(0);
  std::string version;
  // A module that answers the version query still runs its normal software; one that does not is
  // taken to be in the downloader already and skips the backup.
  if (task.Caller().At().AT_QueryVersion(version)) {
    // The module still runs its normal software: keep its NV items safe first.
    task.ShowStatus(TEXT_BACKING_UP_NV, Colour::kRunning);
    if (!task.Caller().At().AT_NvBackup()) return task.Fail(RESULT_NV_BACKUP_FAILED);
    PauseMs(kPauseAfterNvBackupMs);
  } else {
    task.Log().Log("Have Entered Downloader Mode");
  }

  // The receive thread is started, and given a second, before the switch and the mode poll.
  task.Caller().Link().StartRecvThread();
  PauseMs(kPauseAfterRecvStartMs);
  task.ShowStatus(TEXT_SWITCHING_TO_DOWNLOAD_MODE, Colour::kRunning);
  if (!SwitchToDloaderMode(task)) return task.Fail(RESULT_SWITCH_DLOADER_FAILED);
  if (!WaitWirelessMode(task, kDloaderModeWaitMs, WIRELESS_MODE_DLOADER)) return task.Fail(RESULT_CHECK_DLOADER_FAILED);
  // SendBeginPacket sets the task's result itself on failure.
  if (!SendBeginPacket(task, PKT_DLOAD, 0)) return false;
  if (!DownloadWirelessUnits(task, package)) return false;
  return RebootWirelessModule(task);
}

bool RebootWirelessModule(CPositionTask& task) {
  task.ShowStatus(TEXT_REBOOT_WIRELESS, Colour::kRunning);
  for (int attempt = 0; attempt < kRebootAttempts; ++attempt) {
    if (task.Caller().Dloader().DIAG_Reset()) return true;
    PauseMs(kRebootRetryPauseMs);
  }
  return task.Fail(RESULT_REBOOT_FAILED);
}

}  // namespace zel
