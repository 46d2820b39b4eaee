#include "protocol/router/router_control.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "transport/hdlc_codec.h"
#include "platform/hex_dump.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

// Largest payload whose encoded frame is sure to fit in one RC_MAX_DATAGRAM buffer.
constexpr std::size_t kMaxPayload = (RC_MAX_DATAGRAM - 2) / 2 - 2;

std::uint64_t DeadlineAfter(std::uint32_t protocolMs) { return TickMs() + ScaleTimeout(protocolMs); }

std::uint32_t RemainingUntil(std::uint64_t deadline) {
  const std::uint64_t now = TickMs();
  return now >= deadline ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, 0x7FFFFFFF));
}

}  // namespace

std::uint16_t RouterControlPort() { return GetNetworkProfile().devicePort; }

CRouterControl::CRouterControl(const std::string& destination, const TerminalIdentity& identity,
                               RouterTraceSink trace)
    : m_Trace(std::move(trace)) {
  Ipv4Address address{};
  if (!ParseIpv4(destination, address)) {
    m_nLastError = EINVAL;
    m_strError = "CRouterControl - invalid destination address \"" + destination + "\"\n";
    return;
  }
  Open(address, identity);
}

CRouterControl::CRouterControl(const Ipv4Address& destination, const TerminalIdentity& identity,
                               RouterTraceSink trace)
    : m_Trace(std::move(trace)) {
  Open(destination, identity);
}

CRouterControl::~CRouterControl() { m_Port.Close(); }

void CRouterControl::Open(const Ipv4Address& destination, const TerminalIdentity& identity) {
  m_Port.SetPeer(SocketAddress{Ipv4ToHostOrder(destination), RouterControlPort()});
  if (!m_Port.Open()) {
    CopyPortError();
    return;
  }
  m_Identity.ip = destination;
  m_Identity.mac = identity.mac;
  m_bOpened = true;
}

void CRouterControl::CopyPortError() {
  m_nLastError = m_Port.LastError();
  m_strError = m_Port.LastErrorText();
}

void CRouterControl::Trace(const char* prefix, const std::string& text) const {
  if (m_Trace) m_Trace(prefix + text);
}

void CRouterControl::TraceFrame(const std::uint8_t* payload, std::size_t length) const {
  if (!m_Trace) return;
  RouterControlMsg msg;
  if (DecodeRouterControlMsg(payload, length, msg)) {
    Trace(kTraceReceived, DescribeRouterControlMsg(msg, RcRole::kReply));
  } else {
    Trace(kTraceReceived, "FRAME(" + std::to_string(length) + " bytes: " + HexPreview(payload, length, 40) + ")");
  }
}

bool CRouterControl::SendMessage(const std::uint8_t* bytes, std::size_t length, std::uint32_t timeoutMs) {
  if (!m_bOpened || bytes == nullptr || length == 0 || length > kMaxPayload) return false;
  if (m_Trace) {
    RouterControlMsg msg;
    if (DecodeRouterControlMsg(bytes, length, msg)) {
      Trace(kTraceSent, DescribeRouterControlMsg(msg, RcRole::kRequest));
    } else {
      Trace(kTraceSent, "FRAME(" + std::to_string(length) + " bytes: " + HexPreview(bytes, length, 40) + ")");
    }
  }
  std::uint8_t frame[RC_MAX_DATAGRAM];
  const std::size_t frameLength = HdlcEncode(bytes, length, frame, true);
  if (!m_Port.Write(frame, frameLength, ScaleTimeout(timeoutMs))) {
    m_nLastError = m_Port.LastWriteError();
    m_strError = m_Port.LastWriteErrorText();
    return false;
  }
  return true;
}

bool CRouterControl::ReceiveMessage(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                                    std::uint32_t timeoutMs) {
  length = 0;
  if (!m_bOpened || buffer == nullptr) return false;
  return ReceiveUntil(buffer, capacity, length, DeadlineAfter(timeoutMs));
}

bool CRouterControl::ReceiveUntil(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                                  std::uint64_t deadline) {
  length = 0;
  std::uint8_t raw[RC_MAX_DATAGRAM];
  for (;;) {
    std::size_t got = 0;
    if (!m_Port.Read(raw, sizeof raw, got, RemainingUntil(deadline))) {
      const int err = m_Port.LastError();
      // An empty datagram (no error) or an oversized one was consumed whole:
      // neither is a control message, so wait on for the rest of the window.
      if (err != 0 && err != EMSGSIZE) {
        CopyPortError();
        return false;
      }
      Trace(kTraceReceived, err == 0 ? "DATAGRAM(empty, ignored)" : "DATAGRAM(oversized, ignored)");
    } else {
      const std::size_t n = HdlcDecode(raw, got, raw);
      if (n == 0) {
        // A frame failing its check sequence counts as no reply at all.
        Trace(kTraceReceived, "BAD_FRAME(" + HexPreview(raw, got, 40) + ")");
      } else if (n > capacity) {
        Trace(kTraceReceived, "FRAME(" + std::to_string(n) + " bytes, too long, ignored)");
      } else {
        TraceFrame(raw, n);
        std::memcpy(buffer, raw, n);
        length = n;
        return true;
      }
    }
    if (TickMs() >= deadline) {
      m_nLastError = ETIMEDOUT;
      m_strError = "CRouterControl - no valid frame before the time-out\n";
      return false;
    }
  }
}

void CRouterControl::BuildRequest(std::uint8_t type) {
  m_Request = RouterControlMsg::Request(type, m_Identity.ip, m_Identity.mac);
}

bool CRouterControl::SendRequest(std::uint32_t timeoutMs) {
  const RouterControlBytes bytes = EncodeRouterControlMsg(m_Request);
  return SendMessage(bytes.data(), bytes.size(), timeoutMs);
}

bool CRouterControl::ReceiveReply(std::uint32_t timeoutMs) {
  const std::uint64_t deadline = DeadlineAfter(timeoutMs);
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  for (;;) {
    std::size_t length = 0;
    if (!ReceiveUntil(buffer, sizeof buffer, length, deadline)) return false;
    if (DecodeRouterControlMsg(buffer, length, m_Reply)) return true;
  }
}

bool CRouterControl::Transact(std::uint32_t replyTimeoutMs) {
  if (!SendRequest(RC_WRITE_TIMEOUT_MS)) return false;
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  std::size_t length = 0;
  if (!ReceiveUntil(buffer, sizeof buffer, length, DeadlineAfter(replyTimeoutMs))) return false;
  // The reply must be the request echoed byte for byte; a frame of another
  // length (31 or 33 bytes) is a failed exchange, not something to wait past.
  if (!DecodeRouterControlMsg(buffer, length, m_Reply)) return false;
  return m_Reply == m_Request;
}

bool CRouterControl::FindRouter(MacAddress& mac, Ipv4Address& ip, std::string* text) {
  if (!m_bOpened) return false;
  m_Request = RouterControlMsg::Request(RC_MSG_SEARCH, {}, {});
  if (!SendRequest(RC_WRITE_TIMEOUT_MS)) return false;
  const std::uint64_t overall = DeadlineAfter(RC_FIND_OVERALL_LIMIT_MS);
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  for (;;) {
    const std::uint64_t window = std::min(DeadlineAfter(RC_FIND_REPLY_TIMEOUT_MS), overall);
    std::size_t length = 0;
    if (!ReceiveUntil(buffer, sizeof buffer, length, window)) return false;
    RouterControlMsg reply;
    // Replies of other types, of another length, or without a MAC are not a router.
    if (!DecodeRouterControlMsg(buffer, length, reply)) continue;
    if (reply.type != RC_MSG_SEARCH || IsEmptyMac(reply.mac)) continue;
    m_Reply = reply;
    mac = reply.mac;
    ip = reply.ip;
    if (text != nullptr) *text = reply.Text();
    return true;
  }
}

bool CRouterControl::FindAllRouters(std::vector<TerminalIdentity>& routers, std::vector<std::string>* texts) {
  routers.clear();
  if (texts != nullptr) texts->clear();
  if (!m_bOpened) return false;
  m_Request = RouterControlMsg::Request(RC_MSG_SEARCH, {}, {});
  if (!SendRequest(RC_WRITE_TIMEOUT_MS)) return false;
  const std::uint64_t overall = DeadlineAfter(RC_FIND_ALL_OVERALL_LIMIT_MS);
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  for (;;) {
    const std::uint64_t window = std::min(DeadlineAfter(RC_FIND_ALL_REPLY_TIMEOUT_MS), overall);
    std::size_t length = 0;
    // The search ends when a window passes without a frame: routers answer
    // within one window of each other, so the call lasts one window past the last.
    if (!ReceiveUntil(buffer, sizeof buffer, length, window)) break;
    RouterControlMsg reply;
    if (!DecodeRouterControlMsg(buffer, length, reply)) continue;
    if (reply.type != RC_MSG_SEARCH || IsEmptyMac(reply.mac)) continue;
    m_Reply = reply;
    const bool listed = std::any_of(routers.begin(), routers.end(),
                                    [&](const TerminalIdentity& r) { return r.mac == reply.mac; });
    if (listed) continue;
    routers.push_back(TerminalIdentity{reply.mac, reply.ip});
    if (texts != nullptr) texts->push_back(reply.Text());
  }
  return !routers.empty();
}

bool CRouterControl::SetRouterIp(const Ipv4Address& newIp, const TerminalIdentity& target) {
  if (!m_bOpened) return false;
  m_Request = RouterControlMsg::Request(RC_MSG_SET_IP, newIp, target.mac);
  return Transact(RC_SET_IP_TIMEOUT_MS);
}

bool CRouterControl::RestoreDefaultIp() {
  if (!m_bOpened) return false;
  const Ipv4Address defaultIp = GetNetworkProfile().defaultRouterIp;
  m_Request = RouterControlMsg::Request(RC_MSG_RESTORE_IP, defaultIp, m_Identity.mac);
  if (!SendRequest(RC_WRITE_TIMEOUT_MS)) return false;
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  std::size_t length = 0;
  if (!ReceiveUntil(buffer, sizeof buffer, length, DeadlineAfter(RC_RESTORE_IP_TIMEOUT_MS))) return false;
  if (!DecodeRouterControlMsg(buffer, length, m_Reply)) return false;
  // The router answers from its new address and may fill the other bytes; only
  // type, address and MAC say that it took the default address.
  return m_Reply.type == RC_MSG_RESTORE_IP && m_Reply.ip == defaultIp && m_Reply.mac == m_Identity.mac;
}

bool CRouterControl::EraseRouterNvram() {
  if (!m_bOpened) return false;
  BuildRequest(RC_MSG_ERASE_NVRAM);
  return Transact(RC_ERASE_NVRAM_TIMEOUT_MS);
}

bool CRouterControl::SwitchWirelessToDloader() {
  if (!m_bOpened) return false;
  BuildRequest(RC_MSG_SWITCH_DLOADER);
  return Transact(RC_SWITCH_DLOADER_TIMEOUT_MS);
}

int CRouterControl::GetWirelessMode(std::uint8_t& mode) {
  if (!m_bOpened) return RC_MODE_SEND_FAILED;
  BuildRequest(RC_MSG_GET_WIRELESS_MODE);
  if (!SendRequest(RC_WRITE_TIMEOUT_MS)) return RC_MODE_SEND_FAILED;
  if (!ReceiveReply(RC_WIRELESS_MODE_TIMEOUT_MS)) return RC_MODE_NO_REPLY;
  if (m_Reply.type != m_Request.type || m_Reply.ip != m_Request.ip || m_Reply.mac != m_Request.mac) {
    return RC_MODE_OTHER_ROUTER;
  }
  mode = m_Reply.value;
  return RC_MODE_OK;
}

}  // namespace zel
