// The wireless module's upgrade step of a position: NV backup, switch to the
// downloader through the router, unit-by-unit download, restart.
#include <cstdint>

#include "engine/position_task.h"
#include "package/firmware_package.h"
#include "package/unit_data_reader.h"
#include "platform/clock.h"
#include "protocol/router/router_control.h"
#include "protocol/router/router_packet.h"

namespace zel {
namespace {

constexpr int kStrSwitchingToDownloadMode = 106;
constexpr int kStrBackingUpNv = 107;
constexpr std::uint32_t kPauseAfterNvBackupMs = 3000;
constexpr std::uint32_t kPauseAfterRecvStartMs = 1000;
constexpr std::uint32_t kDloaderModeWaitMs = 30000;
constexpr int kSwitchAttempts = 3;
constexpr std::uint32_t kSwitchRetryPauseMs = 1000;

}  // namespace

// A reply to the version query means the module still runs its normal software, so its NV is
// backed up first. No reply is taken to mean downloader mode is already active, and the backup is
// skipped. After that, the order is: receive thread, router switch, mode wait, begin packet,
// units, restart. The first step that fails ends the upgrade.
bool CPositionTask::DownloadWirelessModule(const CFirmwarePackage& package) {
  SetPercent(0);
  m_nTotalBytes = package.GetTotalDataLength();

  std::string version;
  if (m_DiagCaller.AT_QueryVersion(version)) {
    // The module still runs its normal software: keep its NV items safe first.
    ShowStatusId(kStrBackingUpNv, COLOUR_RUNNING);
    if (!m_DiagCaller.AT_NvBackup()) {
      m_nResult = RESULT_NV_BACKUP_FAILED;
      return false;
    }
    PauseMs(kPauseAfterNvBackupMs);
  } else {
    m_Log.Log("Have Entered Downloader Mode");
  }

  // The receive thread is started before the switch, followed by a 1000 ms pause.
  m_DiagCaller.StartRecvThread();
  PauseMs(kPauseAfterRecvStartMs);
  ShowStatusId(kStrSwitchingToDownloadMode, COLOUR_RUNNING);
  if (!SwitchToDloaderMode()) {
    m_nResult = RESULT_SWITCH_DLOADER_FAILED;
    return false;
  }
  if (!WaitWirelessMode(kDloaderModeWaitMs, WIRELESS_MODE_DLOADER)) {
    m_nResult = RESULT_CHECK_DLOADER_FAILED;
    return false;
  }
  if (!SendBeginPacket(PKT_DLOAD, 0)) return false;
  if (!DownloadWirelessUnits(package)) return false;
  return RebootWirelessModule();
}

// Each of the 3 attempts opens a fresh CRouterControl. The 1000 ms pause follows every failure,
// including the last one.
bool CPositionTask::SwitchToDloaderMode() {
  m_Log.Log("Switch to Dloader mode");
  for (int attempt = 0; attempt < kSwitchAttempts; ++attempt) {
    CRouterControl link(m_Identity.ip, m_Identity);
    if (link.SwitchWirelessToDloader()) return true;
    PauseMs(kSwitchRetryPauseMs);
  }
  return false;
}

// Polls through one CRouterControl until the scaled limit has passed. At least one poll always
// runs, because the first elapsed time is within the limit. Only RC_MODE_OK together with the
// wanted mode returns true; a wrong mode or an error code keeps the loop polling.
bool CPositionTask::WaitWirelessMode(std::uint32_t timeoutMs, std::uint8_t wantedMode) {
  const std::uint64_t start = TickMs();
  const std::uint64_t limit = ScaleTimeout(timeoutMs);
  CRouterControl link(m_Identity.ip, m_Identity);
  while (TickMs() - start <= limit) {
    std::uint8_t mode = 0;
    const int code = link.GetWirelessMode(mode);
    if (code == RC_MODE_OK && mode == wantedMode) return true;
    if (code == RC_MODE_OK) {
      m_Log.Log("Get wireless mode status[%0x]", mode);
    } else {
      m_Log.Log("Get wireless mode result[%0d]", code);
      // A failed send or another router's reply comes back at once: pause so the
      // poll does not spin.
      if (code != RC_MODE_NO_REPLY) PauseMs(100);
    }
  }
  return false;
}

// Each unit is an Init, then its blocks numbered again from 1, then an End. Any failure sets
// RESULT_DOWNLOAD_FAILED and stops the remaining units.
bool CPositionTask::DownloadWirelessUnits(const CFirmwarePackage& package) {
  CUnitDataReader reader(package, WIRELESS_BLOCK_SIZE);
  ShowDownloadingStatus();
  m_Log.Log("File Path: %s", package.GetPath().c_str());
  m_nTotalBytes = package.GetTotalDataLength();
  m_nSentBytes = 0;

  for (int index = 0; index < package.GetUnitCount(); ++index) {
    const int unit = index + 1;
    const PackageUnit& header = package.GetUnit(index);
    if (!m_DiagCaller.DLD_Init(header.UnitType, header.DataLength)) {
      m_Log.Log("Unit%d: Download Init Fail", unit);
      m_nResult = RESULT_DOWNLOAD_FAILED;
      return false;
    }
    reader.SelectUnit(index);
    const std::uint32_t blocks = reader.ChunkCount(index);
    for (std::uint32_t block = 1; block <= blocks; ++block) {
      const std::span<const std::uint8_t> chunk = reader.NextChunk();
      // A chunk larger than dld_write::MAX_DATA (4096 bytes) makes DIAG_Write fail at once, so
      // WIRELESS_BLOCK_SIZE has to stay within that limit.
      if (!m_DiagCaller.DIAG_Write(block, static_cast<std::uint16_t>(chunk.size()), chunk.data())) {
        m_Log.Log("Unit%d Block%u: Download Fail", unit, block);
        m_nResult = RESULT_DOWNLOAD_FAILED;
        return false;
      }
      m_nSentBytes += static_cast<std::uint32_t>(chunk.size());
      // The +1 keeps the divisor non-zero for an empty package. With 8192 total bytes, 4096 bytes
      // sent gives 2 + 48 = 50, and all 8192 give 2 + 97 = 99, so this step never shows 100.
      SetPercent(2 + static_cast<int>(static_cast<double>(m_nSentBytes) * 98.0 /
                                      (static_cast<double>(m_nTotalBytes) + 1.0)));
    }
    if (!m_DiagCaller.DLD_End(header.UnitType, header.DataLength)) {
      m_Log.Log("Unit%d: Download End Fail", unit);
      m_nResult = RESULT_DOWNLOAD_FAILED;
      return false;
    }
  }
  return true;
}

}  // namespace zel
