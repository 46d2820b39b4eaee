#pragma once
// CTcpLink: a position's connection to the terminal's device port (TCP). The
// exchanges on it share it: the wireless module's downloader commands
// (wireless/dloader_exchange.h), the router's image stream and result packet
// (router/router_result.h) and raw AT text (at/at_exchange.h).
//
// Time-outs and pauses given to the link and to the exchanges are protocol
// milliseconds: they are scaled here (ScaleTimeout / PauseMs), so callers pass
// the values of the protocol tables unchanged.
//
// The exchanges write their failure lines to the log sink given at
// construction (may be null: lines are then dropped) and return booleans;
// nothing throws. A trace sink, when set, receives a one-line readable form of
// every frame and text sent and received (zelctl --verbose, the simulator).
//
// Used by one worker thread; the adapter's receive thread (when started) only
// fills the adapter's frame queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_sink.h"
#include "transport/hdlc_adapter.h"

namespace zel {

class CTcpLink {
 public:
  static constexpr std::size_t RESP_BUF_SIZE = 1024;
  static constexpr std::uint32_t WRITE_TIMEOUT_MS = 7000;

  using TraceSink = std::function<void(const std::string& line)>;

  explicit CTcpLink(ILogSink* log = nullptr);
  CTcpLink(const CTcpLink&) = delete;
  CTcpLink& operator=(const CTcpLink&) = delete;

  // --- Connection --------------------------------------------------------------
  // Opens the adapter over TCP to `ip`; port 0 means the network profile's
  // device port (GetNetworkProfile().devicePort, ZEL_DEVICE_PORT).
  bool Connect(const std::string& ip, std::uint16_t port = 0);
  // Closes the adapter; a close that reports false is repeated once.
  bool Disconnect();
  bool IsConnected() const;

  // --- Frames and raw bytes ---------------------------------------------------------
  bool WriteHdlc(bool leadingFlag, const std::uint8_t* payload, std::size_t length,
                 std::uint32_t timeoutMs);
  bool WriteDirect(const std::uint8_t* bytes, std::size_t length, std::uint32_t timeoutMs);
  // Always set through here (not on Adapter()): the link remembers it.
  void SetExpectedResponse(const std::uint8_t* bytes, std::size_t length);
  // True when the expected response last set is exactly these bytes.
  bool Expects(const std::uint8_t* bytes, std::size_t length) const;
  bool StartRecvThread();
  bool StopRecvThread();
  // The TCP port's last error code (0 when there is no port).
  int LastPortError() const;

  // One frame into the response buffer (at most RESP_BUF_SIZE bytes).
  bool ReadFrame(std::uint32_t timeoutMs);
  // Marks the response buffer with `fill`, so bytes a short reply did not
  // overwrite show as such.
  void FillResponse(std::uint8_t fill);
  const std::uint8_t* Response() const { return m_RespBuf; }
  std::size_t ResponseLength() const { return m_nRespLen; }

  // --- Log and trace -------------------------------------------------------------
  // Where the exchanges write their failure lines (LogLine(link.Log(), ...)).
  ILogSink* Log() const { return m_pLog; }
  void SetTrace(TraceSink sink) { m_Trace = std::move(sink); }
  bool IsTracing() const { return static_cast<bool>(m_Trace); }
  // One trace line as it is; and an AT text sent (">>") or received ("<<").
  void Trace(const std::string& line);
  void TraceText(const char* direction, std::string_view text);

  CHdlcAdapter& Adapter() { return m_Adapter; }

 private:
  void TraceFrame(const char* direction, const std::uint8_t* payload, std::size_t length);

  std::uint8_t m_RespBuf[RESP_BUF_SIZE];
  std::uint32_t m_nRespLen = 0;
  ILogSink* m_pLog = nullptr;
  CHdlcAdapter m_Adapter;
  std::vector<std::uint8_t> m_Expected;  // the expected response last set
  TraceSink m_Trace;
};

}  // namespace zel
