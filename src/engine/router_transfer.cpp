/*
 * Sends a router package to one terminal over the position's TCP link and drives the router's
 * control link. TransferRouterImages starts the link's receive thread, then handles each unit in
 * turn. For each unit it sends a begin packet carrying the unit's length, streams the unit in
 * 14600-byte blocks with a pause after each, and waits for the router's verdict before the next
 * unit. SendBeginPacket retries framed writes; ClearRouterNvram and RestoreRouterIp open a fresh
 * control link to the terminal's own address on each attempt.
 */
#include "engine/router_transfer.h"

#include "package/unit_data_reader.h"
#include "platform/clock.h"
#include "protocol/router/router_control.h"
#include "protocol/router/router_packet.h"
#include "protocol/router/router_result.h"

namespace zel {
namespace {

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

// The router's verdict on the unit just sent, waited for with a progress bar.
bool WaitRouterResult(CPositionTask& task) {
  // Percent is the elapsed share of the limit: 30000 ms of an unscaled 120000 ms shows 25.
  const std::uint64_t start = TickMs();
  // The limit scales with the other time-outs so a fast test run stays fast.
  const std::uint64_t limit = ScaleTimeout(kRouterResultLimitMs);
  task.ShowStatus(TEXT_WAITING_ROUTER_UPGRADE, Colour::kRunning);
  task.SetPercent(0);
  std::uint32_t result = 0;
  // Polls until a verdict arrives; only the limit ends an unanswered wait.
  while (!ReceiveRouterResult(task.Caller().Link(), result)) {
    const std::uint64_t elapsed = TickMs() - start;
    if (elapsed > limit) return task.Fail(RESULT_ROUTER_RESULT_TIMEOUT);
    task.SetPercent(static_cast<int>(elapsed * 100 / (limit == 0 ? 1 : limit)));
  }
  const std::uint64_t elapsed = TickMs() - start;
  task.SetPercent(100);
  task.Log().Log("TCP_GetRouterResult's ElapsedTime = %llu ms, Result = %u", static_cast<unsigned long long>(elapsed),
                 result);
  // Any verdict other than ROUTER_RESULT_FLASHED fails the run.
  if (result == ROUTER_RESULT_FLASHED) return true;
  return task.Fail(RESULT_ROUTER_RESULT_FAILED);
}

}  // namespace

bool TransferRouterImages(CPositionTask& task, const CFirmwarePackage& package) {
  CTcpLink& link = task.Caller().Link();
  // Percent runs over the whole package: with 29200 bytes in all, the first 14600-byte block shows
  // 50.
  const std::uint32_t totalBytes = package.GetTotalDataLength();
  std::uint32_t sentBytes = 0;
  // Started once for all units and stopped only after the last unit's verdict.
  link.StartRecvThread();
  PauseMs(kPauseAfterRecvStartMs);
  task.ShowDownloadingStatus();

  CUnitDataReader reader(package, ROUTER_BLOCK_SIZE);
  for (int unit = 0; unit < package.GetUnitCount(); ++unit) {
    const std::uint32_t blocks = reader.ChunkCount(unit);
    reader.SelectUnit(unit);
    // The wait below then finds an answer that came before it started.
    ExpectRouterResult(link);
    // The begin packet carries this unit's length, not the package total.
    if (!SendBeginPacket(task, PKT_RUT, package.GetUnit(unit).DataLength)) return false;
    PauseMs(kPauseAfterBeginPacketMs);
    for (std::uint32_t block = 0; block < blocks; ++block) {
      const std::span<const std::uint8_t> chunk = reader.NextChunk();
      if (!link.WriteDirect(chunk.data(), chunk.size(), kBlockWriteTimeoutMs)) {
        // The offset is within the current unit, in whole blocks: block 3 logs 43800.
        task.Log().Log("Transfer data fail> offset: %u", block * ROUTER_BLOCK_SIZE);
        task.Log().Log("Error: %d", link.LastPortError());
        return task.Fail(RESULT_ROUTER_TRANSFER_FAILED);
      }
      sentBytes += static_cast<std::uint32_t>(chunk.size());
      if (totalBytes != 0) {
        task.SetPercent(static_cast<int>(static_cast<std::uint64_t>(sentBytes) * 100 / totalBytes));
      }
      PauseMs(kPauseAfterBlockMs);
    }
    // Each unit must be confirmed flashed before the next one starts.
    if (!WaitRouterResult(task)) return false;
  }
  link.StopRecvThread();
  return true;
}

bool SendBeginPacket(CPositionTask& task, int kind, std::uint32_t value) {
  // Encoded once; every attempt resends the same bytes.
  const RouterPacketBytes packet = EncodeRouterPacket(BuildRouterPacket(kind, value));
  // Any kind other than PKT_RUT logs the FWT text.
  task.Log().Log(kind == PKT_RUT ? "Sending RUT Begin Pkt" : "Sending FWT Begin Pkt - Dloader");
  for (int attempt = 0; attempt < kBeginPacketAttempts; ++attempt) {
    if (task.Caller().Link().WriteHdlc(true, packet.data(), packet.size(), kBeginPacketWriteTimeoutMs)) return true;
    PauseMs(kBeginPacketRetryPauseMs);
  }
  return task.Fail(RESULT_BEGIN_PACKET_FAILED);
}

bool ClearRouterNvram(CPositionTask& task) {
  task.ShowStatus(TEXT_ERASING_NVRAM, Colour::kRunning);
  for (int attempt = 0; attempt < kControlAttempts; ++attempt) {
    CRouterControl link(task.Identity().ip, task.Identity());
    if (link.EraseRouterNvram()) return true;
    PauseMs(kControlRetryPauseMs);
  }
  // Fails without recording a result, so the task's verdict is left to the caller.
  return false;
}

bool RestoreRouterIp(CPositionTask& task) {
  task.ShowStatus(TEXT_RESTORE_IP, Colour::kRunning);
  for (int attempt = 1; attempt <= kControlAttempts; ++attempt) {
    CRouterControl link(task.Identity().ip, task.Identity());
    if (link.RestoreDefaultIp()) return true;
    // Retry pauses grow: none after the first failure, 1000 ms after the second, and none after
    // the last.
    if (attempt < kControlAttempts) PauseMs(static_cast<std::uint32_t>(attempt - 1) * kControlRetryPauseMs);
  }
  return task.Fail(RESULT_RESTORE_IP_FAILED);
}

}  // namespace zel
