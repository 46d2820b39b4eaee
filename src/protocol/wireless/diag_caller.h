#pragma once
// CDiagCaller: a position's connection to the terminal's device port (TCP),
// carrying the wireless module's downloader commands, the router's packets
// and raw image data, and raw AT text.
//
// Time-outs and pauses given to or used by this class are protocol
// milliseconds: they are scaled here (ScaleTimeout / PauseMs), so callers pass
// the values of the protocol tables unchanged.
//
// Every command writes its own failure lines to the position log given at
// construction (may be null: lines are then dropped) and returns a boolean;
// nothing throws. A trace sink, when set, receives a one-line readable form of
// every command sent and every reply received (zelctl --verbose, simulator).
//
// Used by one worker thread; the adapter's receive thread (when started) only
// fills the adapter's frame queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/hdlc_adapter.h"

namespace zel {

class CPositionLog;
struct EmergencyNumberEntry;  // production/at_commands.h

class CDiagCaller {
 public:
  static constexpr std::size_t RESP_BUF_SIZE = 1024;

  // Attempts and time-outs of the commands (protocol ms).
  static constexpr int EXECUTE_ATTEMPTS = 5;
  static constexpr int DIAG_WRITE_ATTEMPTS = 7;
  static constexpr std::uint32_t WRITE_TIMEOUT_MS = 7000;
  static constexpr std::uint32_t RETRY_PAUSE_MS = 300;
  static constexpr std::uint32_t DIAG_RESET_READ_TIMEOUT_MS = 7000;
  static constexpr std::uint32_t DLD_END_READ_TIMEOUT_MS = 7000;
  static constexpr std::uint32_t DIAG_WRITE_READ_TIMEOUT_MS = 5000;
  static constexpr std::uint32_t ROUTER_RESULT_TIMEOUT_MS = 8000;
  // ExecuteAtCommand: drain before the exchange, attempts, read chunk.
  static constexpr std::uint32_t AT_DRAIN_READ_TIMEOUT_MS = 300;
  static constexpr std::uint32_t AT_DRAIN_LIMIT_MS = 3000;
  static constexpr int AT_ATTEMPTS = 3;
  static constexpr std::size_t AT_READ_CHUNK = 2048;
  // A module that keeps talking cannot grow the reply without bound; beyond
  // this the oldest text is dropped (AT replies are a few hundred bytes).
  static constexpr std::size_t AT_REPLY_LIMIT = 64 * 1024;

  using TraceSink = std::function<void(const std::string& line)>;

  explicit CDiagCaller(CPositionLog* log = nullptr);
  virtual ~CDiagCaller();
  CDiagCaller(const CDiagCaller&) = delete;
  CDiagCaller& operator=(const CDiagCaller&) = delete;

  // --- Connection --------------------------------------------------------------
  // Opens the adapter over TCP to `ip`; port 0 means the network profile's
  // device port (GetNetworkProfile().devicePort, ZEL_DEVICE_PORT).
  bool Connect(const std::string& ip, std::uint16_t port = 0);
  // Closes the adapter; a close that reports false is repeated once.
  bool Disconnect();
  bool IsConnected() const;

  // --- Adapter pass-through (Parts of the upgrade steps) ------------------------
  bool WriteHdlc(bool leadingFlag, const std::uint8_t* payload, std::size_t length,
                 std::uint32_t timeoutMs);
  bool WriteDirect(const std::uint8_t* bytes, std::size_t length, std::uint32_t timeoutMs);
  // Always set through here (not on Adapter()): the caller remembers it.
  void SetExpectedResponse(const std::uint8_t* bytes, std::size_t length);
  bool StartRecvThread();
  bool StopRecvThread();
  // The TCP port's last error code (0 when there is no port).
  int LastPortError() const;

  // --- Downloader commands ----------------------------------------------------------
  // Request/response with up to 5 attempts; the caller has set the expected
  // response. expectedLength 0 accepts any length. The response is in
  // Response()/ResponseLength().
  bool Execute(const std::uint8_t* request, std::size_t length, std::size_t expectedLength,
               bool leadingFlag, std::uint32_t readTimeoutMs);
  // One frame through the adapter; false when the read fails or the frame is
  // longer than `capacity`.
  bool ReadResponse(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                    std::uint32_t timeoutMs);
  bool DIAG_Reset();
  bool DLD_Init(std::uint32_t unitType, std::uint32_t dataLength);
  // One data block (at most 4096 bytes), framed once and re-sent unchanged on
  // each of up to 7 attempts. Success needs an acknowledgement (02).
  bool DIAG_Write(std::uint32_t blockNumber, std::uint16_t blockLength,
                  const std::uint8_t* blockData);
  bool DLD_End(std::uint32_t unitType, std::uint32_t dataLength);
  // The router's result packet (0xFF marker, 40 bytes) after an image unit;
  // one wait of 8000 ms, repeated by the caller until the result comes.
  bool TCP_GetRouterResult(std::uint32_t& result);

  // --- Raw AT exchange --------------------------------------------------------------
  // Drains, then up to 3 attempts: send `command` unchanged, accumulate the
  // reply for at most `timeoutMs` after the write, upper-case it and search it
  // for `pattern`. On success `response` is the upper-cased reply. Use only
  // while the receive thread is stopped.
  bool ExecuteAtCommand(const char* command, std::size_t length, std::string& response,
                        std::string_view pattern, std::uint32_t timeoutMs);
  bool ExecuteAtCommand(std::string_view command, std::string& response, std::string_view pattern,
                        std::uint32_t timeoutMs) {
    return ExecuteAtCommand(command.data(), command.size(), response, pattern, timeoutMs);
  }

  // --- AT-command layer (implemented in production/at_commands.cpp) -----------------
  bool AT_NvBackup();
  bool AT_QueryImei(std::string& imei);
  bool AT_SetImei(const std::string& imei, int rewriteFlag);
  bool AT_QuerySn(std::string& serial);
  bool AT_QueryBoardSn(std::string& boardSerial);
  bool AT_QueryVersion(std::string& version);
  bool AT_CheckSimState(int expectedState);
  bool AT_SetDataLock(const std::string& code);
  // operation 0 unlock, 1 set (plmns used), 2 query (state text returned).
  bool AT_SimLock(int operation, const std::string& code, const std::vector<std::string>& plmns,
                  std::string& state);
  // operation 0 unlock, 1 set (first, second, text used), 2 query (state text).
  bool AT_PinLock(int operation, const std::string& code, int first, int second,
                  const std::string& text, std::string& state);
  bool AT_WriteEmergencyNumber(const EmergencyNumberEntry& entry);
  bool AT_CheckEmergencyNumbers(const std::vector<EmergencyNumberEntry>& entries);

  // --- State --------------------------------------------------------------------------
  const std::uint8_t* Response() const { return m_RespBuf; }
  std::size_t ResponseLength() const { return m_nRespLen; }
  CHdlcAdapter& Adapter() { return m_Adapter; }
  CPositionLog* Log() const { return m_pLog; }
  void SetTrace(TraceSink sink) { m_Trace = std::move(sink); }

 private:
  void LogLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Trace(const char* direction, const std::uint8_t* payload, std::size_t length);
  void TraceText(const char* direction, std::string_view text);
  // One frame into m_RespBuf (capacity RESP_BUF_SIZE), time-out in protocol ms.
  bool ReadFrame(std::uint32_t timeoutMs);
  // Sets the 02 prefix and runs Execute; logs `failLine` when it fails.
  bool ExecuteDloader(const std::uint8_t* request, std::size_t length, std::size_t expectedLength,
                      std::uint32_t readTimeoutMs, const char* failLine);
  void DrainInput();
  // AT layer helper: the command text of `operation` into its buffer; logs and
  // returns false when it would not fit.
  bool BuildAtCommand(const char* operation, std::size_t bufferSize, std::string& command,
                      const char* format, ...) __attribute__((format(printf, 5, 6)));
  // `passes` exchanges of one command; `judge` sees each successful reply and
  // says whether to stop (true) and with which result (`ok`).
  bool QuerySerialNumber(const char* command, std::uint32_t timeoutMs, const char* lengthLine,
                         std::string& serial);
  bool RunAtPasses(int passes, const std::string& command, std::string_view pattern,
                   std::uint32_t timeoutMs,
                   const std::function<bool(const std::string& reply, bool& ok)>& judge);

  std::uint8_t m_RespBuf[RESP_BUF_SIZE];
  std::uint32_t m_nRespLen = 0;
  CPositionLog* m_pLog = nullptr;
  CHdlcAdapter m_Adapter;
  std::vector<std::uint8_t> m_Expected;  // the expected response last set
  TraceSink m_Trace;
};

}  // namespace zel
