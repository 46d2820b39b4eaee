#include "protocol/wireless/diag_caller.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/position_log.h"
#include "match/response_matcher.h"
#include "platform/clock.h"
#include "protocol/router/router_packet.h"
#include "protocol/wireless/dloader_commands.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

constexpr std::uint8_t RESP_FILL = 0xCD;  // shows which response bytes were not received

// An unmatched reply goes to the log as one line; a message at the log's limit
// would be dropped whole, so a very long reply is shortened for the log only.
constexpr std::size_t LOGGED_REPLY_MAX = CPositionLog::MESSAGE_LIMIT - 64;

void UpperCase(std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

// AT text for a trace line: control characters shown as \r, \n or \xHH.
std::string VisibleText(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

CDiagCaller::CDiagCaller(CPositionLog* log) : m_pLog(log) {
  std::memset(m_RespBuf, 0, sizeof m_RespBuf);
}

CDiagCaller::~CDiagCaller() = default;

void CDiagCaller::LogLine(const char* format, ...) {
  if (m_pLog == nullptr) return;
  char line[CPositionLog::MESSAGE_LIMIT];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  m_pLog->Log("%s", line);
}

void CDiagCaller::Trace(const char* direction, const std::uint8_t* payload, std::size_t length) {
  if (m_Trace) m_Trace(std::string(direction) + " " + DescribeDiagPayload(payload, length));
}

void CDiagCaller::TraceText(const char* direction, std::string_view text) {
  if (m_Trace) m_Trace(std::string(direction) + " AT \"" + VisibleText(text) + "\"");
}

// --- Connection ------------------------------------------------------------------

bool CDiagCaller::Connect(const std::string& ip, std::uint16_t port) {
  if (port == 0) port = GetNetworkProfile().devicePort;
  return m_Adapter.Open(ip, port, PORT_TYPE_TCP);
}

bool CDiagCaller::Disconnect() {
  if (m_Adapter.Close()) return true;
  // A failed close has already deleted the port; the second one settles the state.
  return m_Adapter.Close();
}

bool CDiagCaller::IsConnected() const {
  return m_Adapter.PortStatus() == CHdlcAdapter::PORT_STATUS_NORMAL;
}

// --- Pass-through ----------------------------------------------------------------

bool CDiagCaller::WriteHdlc(bool leadingFlag, const std::uint8_t* payload, std::size_t length,
                            std::uint32_t timeoutMs) {
  Trace(">>", payload, length);
  return m_Adapter.WriteHdlc(leadingFlag, payload, length, ScaleTimeout(timeoutMs));
}

bool CDiagCaller::WriteDirect(const std::uint8_t* bytes, std::size_t length,
                              std::uint32_t timeoutMs) {
  return m_Adapter.WriteDirect(bytes, length, ScaleTimeout(timeoutMs));
}

void CDiagCaller::SetExpectedResponse(const std::uint8_t* bytes, std::size_t length) {
  m_Expected.assign(bytes, bytes + std::min(length, CFrameQueue::kMaxExpected));
  m_Adapter.SetExpectedResponse(bytes, length);
}

bool CDiagCaller::StartRecvThread() { return m_Adapter.StartRecvThread(); }

bool CDiagCaller::StopRecvThread() { return m_Adapter.StopRecvThread(); }

int CDiagCaller::LastPortError() const { return m_Adapter.LastError(); }

// --- Downloader commands -------------------------------------------------------------

bool CDiagCaller::ReadFrame(std::uint32_t timeoutMs) {
  std::size_t length = 0;
  m_nRespLen = 0;
  if (!m_Adapter.Read(m_RespBuf, sizeof m_RespBuf, length, ScaleTimeout(timeoutMs))) return false;
  m_nRespLen = static_cast<std::uint32_t>(std::min(length, sizeof m_RespBuf));
  Trace("<<", m_RespBuf, m_nRespLen);
  return true;
}

bool CDiagCaller::Execute(const std::uint8_t* request, std::size_t length,
                          std::size_t expectedLength, bool leadingFlag,
                          std::uint32_t readTimeoutMs) {
  for (int i = 1; i <= EXECUTE_ATTEMPTS; ++i) {
    if (!WriteHdlc(leadingFlag, request, length, WRITE_TIMEOUT_MS)) {
      LogLine("Execute#%d> Write Fail", i);
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    std::memset(m_RespBuf, RESP_FILL, sizeof m_RespBuf);
    if (!ReadFrame(readTimeoutMs)) {
      LogLine("Execute#%d> Read Fail", i);
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    const std::uint8_t code = m_RespBuf[0];
    if (code == DIAG_BAD_CMD || code == DIAG_BAD_PARM || code == DIAG_BAD_LEN) {
      // The module refuses the request itself: repeating it cannot help.
      LogLine("Execute#%d> %02X", i, code);
      return false;
    }
    if (code == DLOAD_NAK || code == DIAG_BAD_MODE) {
      LogLine("Execute#%d> (%02X %02X %02X)", i, m_RespBuf[0], m_RespBuf[1], m_RespBuf[2]);
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    if (expectedLength != 0 && expectedLength != m_nRespLen) {
      LogLine("Execute#%d> Response's Length Error(Expect:%d Actual:%d)", i,
              static_cast<int>(expectedLength), static_cast<int>(m_nRespLen));
      PauseMs(RETRY_PAUSE_MS);
      continue;
    }
    return true;
  }
  return false;
}

bool CDiagCaller::ReadResponse(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                               std::uint32_t timeoutMs) {
  length = 0;
  if (!ReadFrame(timeoutMs) || m_nRespLen > capacity) return false;
  if (m_nRespLen > 0) std::memcpy(buffer, m_RespBuf, m_nRespLen);
  length = m_nRespLen;
  return true;
}

bool CDiagCaller::ExecuteDloader(const std::uint8_t* request, std::size_t length,
                                 std::size_t expectedLength, std::uint32_t readTimeoutMs,
                                 const char* failLine) {
  std::uint8_t prefix[DLOADER_PREFIX_MAX];
  SetExpectedResponse(prefix, DloaderAckPrefix(prefix));
  if (Execute(request, length, expectedLength, true, readTimeoutMs)) return true;
  LogLine("%s", failLine);
  return false;
}

bool CDiagCaller::DIAG_Reset() {
  std::uint8_t request[DIAG_RESET_SIZE];
  const std::size_t length = EncodeDiagReset(request, sizeof request);
  return ExecuteDloader(request, length, dld_ack::SIZE, DIAG_RESET_READ_TIMEOUT_MS,
                        "DIAG_Reset: Write or Read Fail");
}

bool CDiagCaller::DLD_Init(std::uint32_t unitType, std::uint32_t dataLength) {
  std::uint8_t request[dld_init::SIZE];
  const std::size_t length =
      EncodeDldInit({unitType, dataLength, DloaderUnitFlag(unitType)}, request, sizeof request);
  return ExecuteDloader(request, length, 0, DldInitReadTimeoutMs(unitType),
                        "DLD_Init: Write or Read Fail");
}

bool CDiagCaller::DLD_End(std::uint32_t unitType, std::uint32_t dataLength) {
  std::uint8_t request[dld_end::SIZE];
  const std::size_t length =
      EncodeDldEnd({dataLength, DloaderUnitFlag(unitType), unitType}, request, sizeof request);
  return ExecuteDloader(request, length, 0, DLD_END_READ_TIMEOUT_MS, "DLD_End: Write or Read Fail");
}

bool CDiagCaller::DIAG_Write(std::uint32_t blockNumber, std::uint16_t blockLength,
                             const std::uint8_t* blockData) {
  if (blockLength > dld_write::MAX_DATA || (blockLength > 0 && blockData == nullptr)) {
    LogLine("DIAG_Write> block of %u bytes exceeds %u bytes", static_cast<unsigned>(blockLength),
            static_cast<unsigned>(dld_write::MAX_DATA));
    return false;
  }
  // Framed once in the adapter's encode buffer; every attempt re-sends the
  // same bytes. Without a connection there is no buffer and every attempt's
  // write fails.
  static_assert(DLD_WRITE_FRAME_CAPACITY <= CHdlcAdapter::kFrameBufferSize);
  if (std::uint8_t* frame = m_Adapter.FrameBuffer()) {
    m_Adapter.SetFrameLength(EncodeDldWriteFrame(blockNumber, blockData, blockLength, frame,
                                                 CHdlcAdapter::kFrameBufferSize));
  }
  std::uint8_t prefix[DLOADER_PREFIX_MAX];
  SetExpectedResponse(prefix, DloaderBlockAckPrefix(blockNumber, prefix));
  if (m_Trace)
    m_Trace(">> DIAG_Write(block=" + std::to_string(blockNumber) +
            " length=" + std::to_string(blockLength) + ")");
  for (int i = 1; i <= DIAG_WRITE_ATTEMPTS; ++i) {
    if (!m_Adapter.WriteFrameBuffer(ScaleTimeout(WRITE_TIMEOUT_MS))) {
      LogLine("DIAG_Write#%d> Write Fail", i);
      continue;
    }
    std::memset(m_RespBuf, RESP_FILL, sizeof m_RespBuf);
    if (!ReadFrame(DIAG_WRITE_READ_TIMEOUT_MS)) {
      LogLine("DIAG_Write#%d> Read Fail", i);
      continue;
    }
    if (m_RespBuf[0] == DLOAD_ACK) return true;
    // A negative acknowledgement asks for the same block again at once. An
    // error response (bad command, parameters, length or mode) is not an
    // acknowledgement either: the block was not written, so it is tried again
    // and never counted as written.
    LogLine("DIAG_Write#%d> %02x %02x %02x", i, m_RespBuf[0], m_RespBuf[1], m_RespBuf[2]);
  }
  return false;
}

bool CDiagCaller::TCP_GetRouterResult(std::uint32_t& result) {
  // The result packet comes unasked, whenever the router has flashed. Setting
  // the expected response clears a wake-up already given, so while the wait
  // is repeated for the same packet it is set only once: a packet that
  // arrives between two waits is then still found by the next one.
  const std::uint8_t marker = rpkt::kMarker;
  if (m_Expected.size() != 1 || m_Expected[0] != marker) SetExpectedResponse(&marker, 1);
  m_RespBuf[0] = 0;
  if (!ReadFrame(ROUTER_RESULT_TIMEOUT_MS)) return false;
  return ParseRouterResult(m_RespBuf, m_nRespLen, result);
}

// --- Raw AT exchange -------------------------------------------------------------------

void CDiagCaller::DrainInput() {
  // Whatever the module sent unasked (a late reply, an unsolicited line) must
  // not be taken for the answer to the next command.
  const std::uint64_t start = TickMs();
  const std::uint64_t limit = ScaleTimeout(AT_DRAIN_LIMIT_MS);
  std::uint8_t discard[256];
  std::size_t received = 0;
  while (TickMs() - start < limit) {
    if (!m_Adapter.ReadDirect(discard, sizeof discard, received,
                              ScaleTimeout(AT_DRAIN_READ_TIMEOUT_MS)) ||
        received == 0)
      break;
  }
}

bool CDiagCaller::ExecuteAtCommand(const char* command, std::size_t length, std::string& response,
                                   std::string_view pattern, std::uint32_t timeoutMs) {
  if (m_Adapter.Port() == nullptr || command == nullptr) return false;
  if (m_Adapter.IsReceiving()) {
    // The receive thread would take the reply bytes for frames.
    LogLine("ExecuteAtCommand> receive thread running");
    return false;
  }
  DrainInput();

  CRegex regex;
  if (!regex.Compile(pattern)) {
    LogLine("ExecuteAtCommand> bad pattern %s: %s", std::string(pattern).c_str(),
            regex.ErrorText().c_str());
    return false;
  }
  const std::uint32_t timeout = ScaleTimeout(timeoutMs);
  std::string reply;
  std::vector<std::uint8_t> chunk(AT_READ_CHUNK);
  for (int attempt = 1; attempt <= AT_ATTEMPTS; ++attempt) {
    reply.clear();
    TraceText(">>", std::string_view(command, length));
    if (!m_Adapter.WriteDirect(reinterpret_cast<const std::uint8_t*>(command), length,
                               ScaleTimeout(WRITE_TIMEOUT_MS)))
      continue;
    const std::uint64_t start = TickMs();
    for (std::uint64_t elapsed = 0; elapsed < timeout; elapsed = TickMs() - start) {
      std::size_t received = 0;
      // Each read waits at most for the rest of the time-out, so an attempt
      // never outlasts it.
      const auto remaining = static_cast<std::uint32_t>(timeout - elapsed);
      if (!m_Adapter.ReadDirect(chunk.data(), chunk.size(), received, remaining) ||
          received == 0) {
        // A port that fails at once (no connection) must not spin the loop.
        SleepRealMs(std::min<std::uint32_t>(remaining, 10));
        continue;
      }
      const std::size_t from = reply.size();
      reply.append(reinterpret_cast<const char*>(chunk.data()), received);
      UpperCase(reply, from);
      if (reply.size() > AT_REPLY_LIMIT) reply.erase(0, reply.size() - AT_REPLY_LIMIT);
      if (regex.IsFoundIn(reply)) {
        TraceText("<<", reply);
        response = std::move(reply);
        return true;
      }
    }
    TraceText("<<", reply);
    if (reply.size() > LOGGED_REPLY_MAX) {
      LogLine("%.*s ... (%zu bytes)", static_cast<int>(LOGGED_REPLY_MAX), reply.c_str(),
              reply.size());
    } else {
      LogLine("%s", reply.c_str());
    }
  }
  return false;
}

}  // namespace zel
