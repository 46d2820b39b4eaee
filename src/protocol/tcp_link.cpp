/*
 * Wraps an HDLC port adapter as a TCP link to a device, with connecting, framed and raw writes,
 * one-frame reads into a fixed response buffer, and trace lines. Every time-out passes through
 * ScaleTimeout before the adapter sees it. The expected-response pattern is kept here as well as
 * in the adapter, so that Expects() can report whether a pattern is already set, which
 * ReceiveRouterResult relies on to avoid setting it twice. Framed writes and reads are traced with
 * router packets decoded first and any other payload described as a downloader command.
 */
#include "protocol/tcp_link.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/escape.h"
#include "protocol/router/router_packet.h"
#include "protocol/wireless/dloader_commands.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

// Router packets and downloader commands share the link; a router packet
// starts with 0xFF, which is no downloader code.
std::string DescribeDevicePayload(const std::uint8_t* payload, std::size_t length) {
  // Any 40-byte payload starting with 0xFF is shown as a router packet; everything else is
  // described as a downloader command.
  RouterPacket packet;
  if (DecodeRouterPacket(payload, length, packet)) return DescribeRouterPacket(packet);
  return DescribeDiagPayload(payload, length);
}

}  // namespace

// Zeroed so the response buffer holds no stale bytes before the first read.
CTcpLink::CTcpLink(ILogSink* log) : m_pLog(log) { std::memset(m_RespBuf, 0, sizeof m_RespBuf); }

void CTcpLink::Trace(const std::string& line) {
  if (m_Trace) m_Trace(line);
}

void CTcpLink::TraceFrame(const char* direction, const std::uint8_t* payload, std::size_t length) {
  if (m_Trace) m_Trace(std::string(direction) + " " + DescribeDevicePayload(payload, length));
}

void CTcpLink::TraceText(const char* direction, std::string_view text) {
  if (m_Trace) m_Trace(std::string(direction) + " AT " + QuoteForPrinting(text));
}

bool CTcpLink::Connect(const std::string& ip, std::uint16_t port) {
  // Port 0 selects the network profile's device port.
  if (port == 0) port = GetNetworkProfile().devicePort;
  return m_Adapter.Open(ip, port, PORT_TYPE_TCP);
}

bool CTcpLink::Disconnect() {
  if (m_Adapter.Close()) return true;
  // A failed close has already deleted the port; the second one settles the state.
  return m_Adapter.Close();
}

bool CTcpLink::IsConnected() const {
  return m_Adapter.PortStatus() == CHdlcAdapter::PORT_STATUS_NORMAL;
}

bool CTcpLink::WriteHdlc(bool leadingFlag, const std::uint8_t* payload, std::size_t length,
                         std::uint32_t timeoutMs) {
  // Traced before the write, so the trace line appears even when the write fails.
  TraceFrame(">>", payload, length);
  return m_Adapter.WriteHdlc(leadingFlag, payload, length, ScaleTimeout(timeoutMs));
}

// Raw bytes go out without HDLC framing and without a trace line.
bool CTcpLink::WriteDirect(const std::uint8_t* bytes, std::size_t length, std::uint32_t timeoutMs) {
  return m_Adapter.WriteDirect(bytes, length, ScaleTimeout(timeoutMs));
}

void CTcpLink::SetExpectedResponse(const std::uint8_t* bytes, std::size_t length) {
  // The stored copy is cut to CFrameQueue::kMaxExpected bytes, while the adapter is given the full
  // length.
  m_Expected.assign(bytes, bytes + std::min(length, CFrameQueue::kMaxExpected));
  m_Adapter.SetExpectedResponse(bytes, length);
}

bool CTcpLink::Expects(const std::uint8_t* bytes, std::size_t length) const {
  // Both the length and the bytes must match, so an empty stored pattern matches only a
  // zero-length query.
  return m_Expected.size() == length && std::equal(m_Expected.begin(), m_Expected.end(), bytes);
}

bool CTcpLink::StartRecvThread() { return m_Adapter.StartRecvThread(); }

bool CTcpLink::StopRecvThread() { return m_Adapter.StopRecvThread(); }

int CTcpLink::LastPortError() const { return m_Adapter.LastError(); }

bool CTcpLink::ReadFrame(std::uint32_t timeoutMs) {
  std::size_t length = 0;
  // Cleared first, so a failed read leaves a response length of 0 instead of the previous frame's
  // length.
  m_nRespLen = 0;
  if (!m_Adapter.Read(m_RespBuf, sizeof m_RespBuf, length, ScaleTimeout(timeoutMs))) return false;
  // Clamped to the buffer size in case the adapter reports a greater length.
  m_nRespLen = static_cast<std::uint32_t>(std::min(length, sizeof m_RespBuf));
  TraceFrame("<<", m_RespBuf, m_nRespLen);
  return true;
}

// Overwrites the whole buffer but leaves m_nRespLen as it was.
void CTcpLink::FillResponse(std::uint8_t fill) { std::memset(m_RespBuf, fill, sizeof m_RespBuf); }

}  // namespace zel
