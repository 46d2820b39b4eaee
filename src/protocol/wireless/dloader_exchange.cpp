/*
 * Sends the wireless module's downloader commands over the position's TCP link and judges the
 * replies. DIAG_Reset, DLD_Init and DLD_End each encode a request into a stack buffer and pass it
 * to ExecuteDloader. ExecuteDloader sets the 02 expected-response prefix on the link, then runs
 * Execute's loop of write, read and check. DIAG_Write has its own loop: it frames the block once
 * in the adapter's buffer, sets a prefix carrying the block number, and re-sends that frame on
 * each attempt. Before every read the link's shared response buffer is filled with RESP_FILL.
 */
#include "protocol/wireless/dloader_exchange.h"

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "protocol/wireless/dloader_commands.h"

namespace zel {
namespace {

// After a one-byte reply, the logs that print response[1] and response[2] show this value instead
// of bytes left from an earlier frame.
constexpr std::uint8_t RESP_FILL = 0xCD;  // shows which response bytes were not received

}  // namespace

// Tries up to EXECUTE_ATTEMPTS (5) times, and the first response byte decides. BAD_CMD, BAD_PARM
// or BAD_LEN return false at once. NAK or BAD_MODE pause RETRY_PAUSE_MS and retry. Any other byte
// returns true once the length check passes.
bool CDloaderExchange::Execute(const std::uint8_t* request, std::size_t length,
                               std::size_t expectedLength, bool leadingFlag,
                               std::uint32_t readTimeoutMs) {
  ILogSink* log = m_Link.Log();
  for (int i = 1; i <= EXECUTE_ATTEMPTS; ++i) {
    if (!m_Link.WriteHdlc(leadingFlag, request, length, CTcpLink::WRITE_TIMEOUT_MS)) {
      LogLine(log, "Execute#%d> Write Fail", i);
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    m_Link.FillResponse(RESP_FILL);
    if (!m_Link.ReadFrame(readTimeoutMs)) {
      LogLine(log, "Execute#%d> Read Fail", i);
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    const std::uint8_t* response = m_Link.Response();
    const std::uint8_t code = response[0];
    if (code == DIAG_BAD_CMD || code == DIAG_BAD_PARM || code == DIAG_BAD_LEN) {
      // The module refuses the request itself: repeating it cannot help.
      LogLine(log, "Execute#%d> %02X", i, code);
      return false;
    }
    if (code == DLOAD_NAK || code == DIAG_BAD_MODE) {
      LogLine(log, "Execute#%d> (%02X %02X %02X)", i, response[0], response[1], response[2]);
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    // DIAG_Reset passes dld_ack::SIZE (1), so a 5-byte acknowledgement carrying a block number is
    // retried. DLD_Init and DLD_End pass 0 and accept any length.
    if (expectedLength != 0 && expectedLength != m_Link.ResponseLength()) {
      LogLine(log, "Execute#%d> Response's Length Error(Expect:%d Actual:%d)", i,
              static_cast<int>(expectedLength), static_cast<int>(m_Link.ResponseLength()));
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    return true;
  }
  return false;
}

// length is cleared first, so a failed read or a frame longer than capacity returns false with
// length 0 and the buffer untouched. An empty frame succeeds without a copy.
bool CDloaderExchange::ReadResponse(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                                    std::uint32_t timeoutMs) {
  length = 0;
  if (!m_Link.ReadFrame(timeoutMs) || m_Link.ResponseLength() > capacity) return false;
  if (m_Link.ResponseLength() > 0) std::memcpy(buffer, m_Link.Response(), m_Link.ResponseLength());
  length = m_Link.ResponseLength();
  return true;
}

bool CDloaderExchange::ExecuteDloader(const std::uint8_t* request, std::size_t length,
                                      std::size_t expectedLength, std::uint32_t readTimeoutMs,
                                      const char* failLine) {
  std::uint8_t prefix[DLOADER_PREFIX_MAX];
  m_Link.SetExpectedResponse(prefix, DloaderAckPrefix(prefix));
  if (Execute(request, length, expectedLength, true, readTimeoutMs)) return true;
  LogLine(m_Link.Log(), "%s", failLine);
  return false;
}

bool CDloaderExchange::DIAG_Reset() {
  std::uint8_t request[DIAG_RESET_SIZE];
  const std::size_t length = EncodeDiagReset(request, sizeof request);
  return ExecuteDloader(request, length, dld_ack::SIZE, DIAG_RESET_READ_TIMEOUT_MS,
                        "DIAG_Reset: Write or Read Fail");
}

// The flag comes from DloaderUnitFlag, for example 1 for 0x80000 and 0 for 0xA0000. The read
// time-out comes from DldInitReadTimeoutMs for the same unit type.
bool CDloaderExchange::DLD_Init(std::uint32_t unitType, std::uint32_t dataLength) {
  std::uint8_t request[dld_init::SIZE];
  const std::size_t length =
      EncodeDldInit({unitType, dataLength, DloaderUnitFlag(unitType)}, request, sizeof request);
  return ExecuteDloader(request, length, 0, DldInitReadTimeoutMs(unitType),
                        "DLD_Init: Write or Read Fail");
}

// Uses the same flag rule as DLD_Init but a fixed 7000 ms time-out. The initializer follows
// DldEndRequest's order: dataLength, flag, unitType.
bool CDloaderExchange::DLD_End(std::uint32_t unitType, std::uint32_t dataLength) {
  std::uint8_t request[dld_end::SIZE];
  const std::size_t length =
      EncodeDldEnd({dataLength, DloaderUnitFlag(unitType), unitType}, request, sizeof request);
  return ExecuteDloader(request, length, 0, DLD_END_READ_TIMEOUT_MS, "DLD_End: Write or Read Fail");
}

bool CDloaderExchange::DIAG_Write(std::uint32_t blockNumber, std::uint16_t blockLength,
                                  const std::uint8_t* blockData) {
  ILogSink* log = m_Link.Log();
  // This is checked before anything is framed or sent, so an oversized block, or a non-empty block
  // without data, fails without any write.
  if (blockLength > dld_write::MAX_DATA || (blockLength > 0 && blockData == nullptr)) {
    LogLine(log, "DIAG_Write> block of %u bytes exceeds %u bytes",
            static_cast<unsigned>(blockLength), static_cast<unsigned>(dld_write::MAX_DATA));
    return false;
  }
  // Framed once in the adapter's encode buffer; every attempt re-sends the
  // same bytes. Without a connection there is no buffer and every attempt's
  // write fails.
  CHdlcAdapter& adapter = m_Link.Adapter();
  static_assert(DLD_WRITE_FRAME_CAPACITY <= CHdlcAdapter::kFrameBufferSize);
  if (std::uint8_t* frame = adapter.FrameBuffer()) {
    // The length check and the static_assert guarantee enough capacity, so a valid block never
    // encodes to 0. For example, a 4096-byte block needs DldWriteFrameBound(4096), which is 8212
    // bytes.
    adapter.SetFrameLength(EncodeDldWriteFrame(blockNumber, blockData, blockLength, frame,
                                               CHdlcAdapter::kFrameBufferSize));
  }
  std::uint8_t prefix[DLOADER_PREFIX_MAX];
  // For block 3 the prefix is 02 00 00 00 03.
  m_Link.SetExpectedResponse(prefix, DloaderBlockAckPrefix(blockNumber, prefix));
  if (m_Link.IsTracing())
    m_Link.Trace(">> DIAG_Write(block=" + std::to_string(blockNumber) +
                 " length=" + std::to_string(blockLength) + ")");
  // Sends the same frame up to 7 times. Unlike Execute, there is no pause between attempts, and
  // the write time-out is scaled.
  for (int i = 1; i <= DIAG_WRITE_ATTEMPTS; ++i) {
    if (!adapter.WriteFrameBuffer(ScaleTimeout(CTcpLink::WRITE_TIMEOUT_MS))) {
      LogLine(log, "DIAG_Write#%d> Write Fail", i);
      continue;
    }
    m_Link.FillResponse(RESP_FILL);
    if (!m_Link.ReadFrame(DIAG_WRITE_READ_TIMEOUT_MS)) {
      LogLine(log, "DIAG_Write#%d> Read Fail", i);
      continue;
    }
    const std::uint8_t* response = m_Link.Response();
    // This loop checks only the first byte. Any other reply is logged and leads to the next
    // attempt.
    if (response[0] == DLOAD_ACK) return true;
    // A negative acknowledgement asks for the same block again at once. An
    // error response (bad command, parameters, length or mode) is not an
    // acknowledgement either: the block was not written, so it is tried again
    // and never counted as written.
    LogLine(log, "DIAG_Write#%d> %02x %02x %02x", i, response[0], response[1], response[2]);
  }
  return false;
}

}  // namespace zel
