#pragma once
// The UDP control link to a terminal's router module: search, address
// assignment, NVRAM erase and wireless-module mode switching. Each message is
// one 32-byte RouterControlMsg in one HDLC frame (leading flag) in one datagram
// on the profile's device port.
//
// One object per attempt: construction opens a fresh socket towards the
// router's own address or a broadcast address, destruction closes it. No
// request is repeated inside an operation; retrying belongs to the caller,
// with a new object. Used by one thread.
//
// Time-outs given to or used by this class are protocol milliseconds, scaled
// with ScaleTimeout() before they reach the socket. Every receive loop is also
// bounded overall, so a device that keeps sending cannot hold an operation.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/router/router_control_msg.h"
#include "protocol/router/terminal_identity.h"
#include "transport/udp_port.h"

namespace zel {

// Protocol time-outs of the control link, in milliseconds before scaling.
inline constexpr std::uint32_t RC_WRITE_TIMEOUT_MS = 7000;
inline constexpr std::uint32_t RC_FIND_REPLY_TIMEOUT_MS = 3000;       // FindRouter, per reply
inline constexpr std::uint32_t RC_FIND_ALL_REPLY_TIMEOUT_MS = 1000;   // FindAllRouters, per reply
inline constexpr std::uint32_t RC_SET_IP_TIMEOUT_MS = 7000;
inline constexpr std::uint32_t RC_RESTORE_IP_TIMEOUT_MS = 20000;
inline constexpr std::uint32_t RC_ERASE_NVRAM_TIMEOUT_MS = 20000;
inline constexpr std::uint32_t RC_SWITCH_DLOADER_TIMEOUT_MS = 7000;
inline constexpr std::uint32_t RC_WIRELESS_MODE_TIMEOUT_MS = 15000;
// Overall limits of the search loops (each reply window restarts, so without
// these a chattering device would keep a search alive for ever).
inline constexpr std::uint32_t RC_FIND_OVERALL_LIMIT_MS = 30000;
inline constexpr std::uint32_t RC_FIND_ALL_OVERALL_LIMIT_MS = 30000;

// Largest datagram read from the link; anything longer is not a control message.
inline constexpr std::size_t RC_MAX_DATAGRAM = 512;

// GetWirelessMode results.
inline constexpr int RC_MODE_SEND_FAILED = 0;
inline constexpr int RC_MODE_OK = 1;
inline constexpr int RC_MODE_OTHER_ROUTER = 2;
inline constexpr int RC_MODE_NO_REPLY = -1;

// The device port of the control link (the network profile's DEVICE_PORT).
std::uint16_t RouterControlPort();

// Receives one readable line per message sent (">> ...") and per datagram
// received ("<< ..."), for logs and verbose tools.
using RouterTraceSink = std::function<void(const std::string& line)>;

class CRouterControl {
 public:
  // Opens a link towards `destination` on RouterControlPort() (a dotted quad
  // is parsed once; a malformed one leaves the link closed with EINVAL). On
  // success Identity() holds the destination as IP and identity.mac as MAC.
  CRouterControl(const std::string& destination, const TerminalIdentity& identity,
                 RouterTraceSink trace = nullptr);
  CRouterControl(const Ipv4Address& destination, const TerminalIdentity& identity,
                 RouterTraceSink trace = nullptr);
  ~CRouterControl();
  CRouterControl(const CRouterControl&) = delete;
  CRouterControl& operator=(const CRouterControl&) = delete;

  bool IsOpened() const { return m_bOpened; }
  const TerminalIdentity& Identity() const { return m_Identity; }

  // HDLC-frames `bytes` (1..RC_MAX_DATAGRAM/2 - 3 bytes) and sends one datagram.
  bool SendMessage(const std::uint8_t* bytes, std::size_t length, std::uint32_t timeoutMs);
  // Waits up to `timeoutMs` for one datagram that decodes as an HDLC frame and
  // stores its payload (at most `capacity` bytes) in `buffer`. Datagrams that
  // do not decode (bad FCS, dangling escape, empty, longer than
  // RC_MAX_DATAGRAM) are skipped as if they had not arrived. False with
  // length 0 on time-out or socket failure.
  bool ReceiveMessage(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                      std::uint32_t timeoutMs);

  // Search (type 1, all-zero fields): replies read with 3000 ms each until one
  // is a 32-byte type-1 message with a non-empty MAC; returns its MAC, IP and,
  // when `text` is given, its text. Other replies are skipped. False when the
  // send fails, a reply window passes empty, or RC_FIND_OVERALL_LIMIT_MS passes.
  bool FindRouter(MacAddress& mac, Ipv4Address& ip, std::string* text = nullptr);
  // Search collecting every router: replies read with 1000 ms each until one
  // window passes empty (or RC_FIND_ALL_OVERALL_LIMIT_MS); each 32-byte type-1
  // reply with a non-empty MAC not yet listed is appended in arrival order.
  // `texts`, when given, receives each listed router's text at the same index.
  // True when the list is not empty.
  bool FindAllRouters(std::vector<TerminalIdentity>& routers,
                      std::vector<std::string>* texts = nullptr);
  // Type 2 with `newIp` and target.mac; succeeds on an exact echo within 7000 ms.
  bool SetRouterIp(const Ipv4Address& newIp, const TerminalIdentity& target);
  // Type 3 with the profile's default router address and Identity().mac;
  // succeeds when a reply of type 3 with that address and MAC arrives within
  // 20000 ms (other bytes are not compared).
  bool RestoreDefaultIp();
  // Type 6 with Identity(); exact echo within 20000 ms.
  bool EraseRouterNvram();
  // Type 31 with Identity(); exact echo within 7000 ms.
  bool SwitchWirelessToDloader();
  // Type 32 with Identity(): RC_MODE_SEND_FAILED (0), RC_MODE_NO_REPLY (-1) when
  // no 32-byte reply arrives within 15000 ms, RC_MODE_OTHER_ROUTER (2) when the
  // reply's type, IP or MAC differ, RC_MODE_OK (1) with `mode` = reply byte 31.
  int GetWirelessMode(std::uint8_t& mode);

  // The port's error code and text after a failed send or receive; a time-out
  // is ETIMEDOUT. A reply that was received but did not match leaves them as
  // they were.
  int LastError() const { return m_nLastError; }
  const std::string& LastErrorText() const { return m_strError; }
  // The last request sent and the last 32-byte message received.
  const RouterControlMsg& Request() const { return m_Request; }
  const RouterControlMsg& Reply() const { return m_Reply; }

 private:
  void Open(const Ipv4Address& destination, const TerminalIdentity& identity);
  void BuildRequest(std::uint8_t type);
  bool SendRequest(std::uint32_t timeoutMs);
  // Receives frames until one decodes to a 32-byte message (stored in
  // m_Reply), skipping frames of other lengths. Bounded by `timeoutMs`.
  bool ReceiveReply(std::uint32_t timeoutMs);
  // Sends the request, waits for one frame, true when it echoes the request.
  bool Transact(std::uint32_t replyTimeoutMs);
  // As ReceiveMessage, the wait bounded by an absolute TickMs() deadline.
  bool ReceiveUntil(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                    std::uint64_t deadline);
  void CopyPortError();
  void Trace(const char* prefix, const std::string& text) const;
  void TraceFrame(const std::uint8_t* payload, std::size_t length) const;

  CUdpPort m_Port;
  TerminalIdentity m_Identity;
  RouterControlMsg m_Request;
  RouterControlMsg m_Reply;
  bool m_bOpened = false;
  int m_nLastError = 0;
  std::string m_strError;
  RouterTraceSink m_Trace;
};

}  // namespace zel
