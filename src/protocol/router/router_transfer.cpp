// The router module's upgrade steps of a position: image transfer with the
// router's verdict per unit, NVRAM erase and the return to the default address.
#include <cstdint>

#include "engine/position_task.h"
#include "package/firmware_package.h"
#include "package/unit_data_reader.h"
#include "platform/clock.h"
#include "protocol/router/router_control.h"
#include "protocol/router/router_packet.h"

namespace zel {
namespace {

constexpr int kStrWaitingRouterUpgrade = 112;
constexpr int kStrErasingNvram = 111;
constexpr int kStrRestoreIp = 170;

constexpr std::uint32_t kPauseAfterRecvStartMs = 1000;
constexpr std::uint32_t kPauseAfterBeginPacketMs = 3000;
// The router takes its image as a paced raw stream: a short pause after each
// block keeps its receive buffer from overflowing while it writes flash.
constexpr std::uint32_t kPauseAfterBlockMs = 12;
constexpr std::uint32_t kBlockWriteTimeoutMs = 15000;
constexpr int kBeginPacketAttempts = 5;
constexpr std::uint32_t kBeginPacketWriteTimeoutMs = 2000;
constexpr std::uint32_t kBeginPacketRetryPauseMs = 100;
constexpr std::uint32_t kRouterResultLimitMs = 120000;
constexpr int kControlAttempts = 3;
constexpr std::uint32_t kControlRetryPauseMs = 1000;

}  // namespace

bool CPositionTask::TransferRouterImages(const CFirmwarePackage& package) {
  m_nTotalBytes = package.GetTotalDataLength();
  m_nSentBytes = 0;
  m_DiagCaller.StartRecvThread();
  PauseMs(kPauseAfterRecvStartMs);
  ShowDownloadingStatus();

  CUnitDataReader reader(package, ROUTER_BLOCK_SIZE);
  for (int unit = 0; unit < package.GetUnitCount(); ++unit) {
    const std::uint32_t blocks = reader.ChunkCount(unit);
    reader.SelectUnit(unit);
    // A router may flash and answer the moment its last byte arrives, before
    // WaitRouterResult starts to wait. Expecting the result from the start of
    // the unit keeps such an early answer in the frame queue for the wait;
    // the wait itself then leaves the expectation as it is.
    const std::uint8_t resultMarker = rpkt::kMarker;
    m_DiagCaller.SetExpectedResponse(&resultMarker, 1);
    if (!SendBeginPacket(PKT_RUT, package.GetUnit(unit).DataLength)) return false;
    PauseMs(kPauseAfterBeginPacketMs);
    for (std::uint32_t block = 0; block < blocks; ++block) {
      const std::span<const std::uint8_t> chunk = reader.NextChunk();
      if (!m_DiagCaller.WriteDirect(chunk.data(), chunk.size(), kBlockWriteTimeoutMs)) {
        m_Log.Log("Transfer data fail> offset: %u", block * ROUTER_BLOCK_SIZE);
        m_Log.Log("Error: %d", m_DiagCaller.LastPortError());
        m_nResult = RESULT_ROUTER_TRANSFER_FAILED;
        return false;
      }
      m_nSentBytes += static_cast<std::uint32_t>(chunk.size());
      if (m_nTotalBytes != 0) {
        SetPercent(static_cast<int>(static_cast<std::uint64_t>(m_nSentBytes) * 100 / m_nTotalBytes));
      }
      PauseMs(kPauseAfterBlockMs);
    }
    if (!WaitRouterResult()) return false;
  }
  m_DiagCaller.StopRecvThread();
  return true;
}

bool CPositionTask::SendBeginPacket(int kind, std::uint32_t value) {
  const RouterPacketBytes packet = EncodeRouterPacket(BuildRouterPacket(kind, value));
  m_Log.Log(kind == PKT_RUT ? "Sending RUT Begin Pkt" : "Sending FWT Begin Pkt - Dloader");
  for (int attempt = 0; attempt < kBeginPacketAttempts; ++attempt) {
    if (m_DiagCaller.WriteHdlc(true, packet.data(), packet.size(), kBeginPacketWriteTimeoutMs)) return true;
    PauseMs(kBeginPacketRetryPauseMs);
  }
  m_nResult = RESULT_BEGIN_PACKET_FAILED;
  return false;
}

bool CPositionTask::WaitRouterResult() {
  const std::uint64_t start = TickMs();
  // The limit scales with the other time-outs so a fast test run stays fast.
  const std::uint64_t limit = ScaleTimeout(kRouterResultLimitMs);
  ShowStatusId(kStrWaitingRouterUpgrade, COLOUR_RUNNING);
  SetPercent(0);
  std::uint32_t result = 0;
  while (!m_DiagCaller.TCP_GetRouterResult(result)) {
    const std::uint64_t elapsed = TickMs() - start;
    if (elapsed > limit) {
      m_nResult = RESULT_ROUTER_RESULT_TIMEOUT;
      return false;
    }
    SetPercent(static_cast<int>(elapsed * 100 / (limit == 0 ? 1 : limit)));
  }
  const std::uint64_t elapsed = TickMs() - start;
  SetPercent(100);
  m_Log.Log("TCP_GetRouterResult's ElapsedTime = %llu ms, Result = %u", static_cast<unsigned long long>(elapsed),
            result);
  if (result == ROUTER_RESULT_FLASHED) return true;
  m_nResult = RESULT_ROUTER_RESULT_FAILED;
  return false;
}

bool CPositionTask::ClearRouterNvram() {
  ShowStatusId(kStrErasingNvram, COLOUR_RUNNING);
  for (int attempt = 0; attempt < kControlAttempts; ++attempt) {
    CRouterControl link(m_Identity.ip, m_Identity);
    if (link.EraseRouterNvram()) return true;
    PauseMs(kControlRetryPauseMs);
  }
  return false;
}

bool CPositionTask::RestoreRouterIp() {
  ShowStatusId(kStrRestoreIp, COLOUR_RUNNING);
  for (int attempt = 1; attempt <= kControlAttempts; ++attempt) {
    CRouterControl link(m_Identity.ip, m_Identity);
    if (link.RestoreDefaultIp()) return true;
    if (attempt < kControlAttempts) PauseMs(static_cast<std::uint32_t>(attempt - 1) * kControlRetryPauseMs);
  }
  m_nResult = RESULT_RESTORE_IP_FAILED;
  return false;
}

}  // namespace zel
