/*
 * Serves the routers' UDP control port for every emulated terminal. OnReadable drains datagrams
 * from one socket, and OnDatagram decodes each into a control message and picks the terminals it
 * is addressed to. Apply changes a terminal's state and fills in the reply, and Answer encodes the
 * reply and sends it, at once or after a delay, from the terminal's address. Faults can drop a
 * reply after the state change or corrupt its frame check. Start must succeed first, since it
 * enables the destination information that decides which terminals a datagram reaches.
 */
#include "udp_control.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/socket.h"
#include "sim_wire.h"
#include "transport/hdlc_codec.h"

namespace zel::termsim {

namespace {

// Datagrams longer than this are not control messages; they are dropped.
constexpr std::size_t kMaxDatagram = 2048;

std::string PeerText(const SocketAddress& address) {
  return FormatIpv4Host(address.ip) + ":" + std::to_string(address.port);
}

// An address a router takes: not the network, not a broadcast, not 0.0.0.0.
bool UsableHostAddress(std::uint32_t address) {
  const std::uint8_t last = static_cast<std::uint8_t>(address);
  return address != 0 && last != 0 && last != 255;
}

}  // namespace

CUdpControlService::CUdpControlService(CSimContext& ctx, int fd, std::vector<std::uint32_t> broadcasts)
    : m_ctx(ctx), m_fd(fd), m_broadcasts(std::move(broadcasts)) {}

bool CUdpControlService::Start(std::string& error) {
  int err = 0;
  if (!EnableDestinationInfo(m_fd, err)) {
    error = std::string("setsockopt(IP_PKTINFO): ") + std::strerror(err);
    return false;
  }
  if (!m_ctx.loop.Add(m_fd, EPOLLIN, [this](std::uint32_t) { OnReadable(); })) {
    error = "cannot watch the UDP socket";
    return false;
  }
  return true;
}

bool CUdpControlService::IsBroadcast(std::uint32_t destination) const {
  if ((destination & 0xFF) == 0xFF) return true;
  return std::find(m_broadcasts.begin(), m_broadcasts.end(), destination) != m_broadcasts.end();
}

void CUdpControlService::OnReadable() {
  std::uint8_t buffer[kMaxDatagram];
  // At most 64 datagrams per call, which bounds the time one call spends in the loop; an EINTR
  // retry also uses up a round.
  for (int round = 0; round < 64; ++round) {
    DatagramInfo info;
    int err = 0;
    const long n = ReceiveDatagram(m_fd, buffer, sizeof buffer, MSG_DONTWAIT, info, err);
    if (n < 0) {
      if (err == EINTR) continue;
      return;  // EAGAIN, or an error the next datagram will tell about again
    }
    // Without a known destination no terminal can be chosen, and a truncated datagram is
    // incomplete; both are skipped unrecorded.
    if (info.to == 0 || info.truncated) continue;
    m_ctx.recorder.Udp(m_ctx.report.NowMs(), true, PeerText(info.from), FormatIpv4Host(info.to), buffer,
                       static_cast<std::size_t>(n));
    OnDatagram(buffer, static_cast<std::size_t>(n), info.from, info.to);
  }
}

void CUdpControlService::OnDatagram(const std::uint8_t* data, std::size_t length,
                                    const SocketAddress& from, std::uint32_t destination) {
  // A router drops what is not one intact 32-byte control message.
  std::uint8_t payload[kMaxDatagram];
  const std::size_t n = HdlcDecode(data, length, payload);
  RouterControlMsg request;
  if (n == 0 || !DecodeRouterControlMsg(payload, n, request)) {
    if (m_ctx.report.Verbose()) {
      m_ctx.report.Line("UDP from " + PeerText(from) + " to " + FormatIpv4Host(destination) +
                        ": not a control message (" + std::to_string(length) + " B), dropped");
    }
    return;
  }
  // A broadcast reaches every terminal; a unicast reaches every terminal holding that address,
  // several when addresses are shared.
  const bool broadcast = IsBroadcast(destination);
  // Collect first: a SET_IP changes addresses while we walk the terminals.
  std::vector<CSimTerminal*> targets;
  for (auto& t : m_ctx.terminals) {
    if (broadcast || t.address == destination) targets.push_back(&t);
  }
  for (CSimTerminal* t : targets) {
    m_ctx.Packet(*t, true, DescribeRouterControlMsg(request, RcRole::kRequest) + " to " + FormatIpv4Host(destination));
    const std::uint32_t before = t->address;
    RouterControlMsg reply;
    std::uint32_t deviceMs = 0;
    // False means no reply at all: a MAC for another router, a refused address or an unknown type.
    if (!Apply(*t, request, reply, deviceMs)) continue;
    // Listeners follow before the answer leaves: a client may connect at once.
    if (t->address != before && m_ctx.addressesChanged) m_ctx.addressesChanged();
    // The drop fault is checked after Apply, so the state change still happens and only the reply
    // is lost.
    if (m_ctx.faults.DropsControl(t->index, request.type)) {
      m_ctx.Event(*t, "fault", {{"fault", "udp-drop"}, {"type", request.type}},
                  "fault: no reply to " + RouterControlTypeName(request.type));
      continue;
    }
    Answer(*t, reply, from, deviceMs);
  }
}

bool CUdpControlService::Apply(CSimTerminal& t, const RouterControlMsg& request, RouterControlMsg& reply,
                               std::uint32_t& deviceMs) {
  // The reply starts as a copy of the request, so SET_IP, ERASE_NVRAM and SWITCH_DLOADER echo it
  // unchanged.
  reply = request;
  deviceMs = 0;
  if (request.type == RC_MSG_SEARCH) {
    // SEARCH is answered by every targeted terminal whatever MAC it carries, with the terminal's
    // own address, MAC and router version.
    reply = RouterControlMsg::Request(RC_MSG_SEARCH, Ipv4FromHostOrder(t.address), t.mac);
    reply.SetText(t.routerVersion);
    return true;
  }
  // Every other message names its router by MAC.
  if (request.mac != t.mac) return false;
  switch (request.type) {
    case RC_MSG_SET_IP: {
      const std::uint32_t wanted = Ipv4ToHostOrder(request.ip);
      if (!UsableHostAddress(wanted) || !m_ctx.policy.Allowed(wanted)) {
        m_ctx.Event(t, "address_refused", {{"requested", FormatIpv4Host(wanted)}},
                    "address " + FormatIpv4Host(wanted) + " refused" +
                        (m_ctx.policy.Allowed(wanted) ? "" : " (outside 127.0.0.0/8)"));
        return false;
      }
      // Asking for the current address is acknowledged without counting or logging a change.
      if (wanted != t.address) {
        const std::string previous = FormatIpv4Host(t.address);
        t.address = wanted;
        ++t.addressChanges;
        m_ctx.Event(t, "address_change", {{"from", previous}, {"to", FormatIpv4Host(wanted)}},
                    "address changed from " + previous);
      }
      return true;
    }
    case RC_MSG_RESTORE_IP: {
      reply.ip = Ipv4FromHostOrder(t.defaultAddress);
      const std::string previous = FormatIpv4Host(t.address);
      // Restore always logs an event but counts a change only when the address differs from the
      // default.
      const bool changed = t.address != t.defaultAddress;
      t.address = t.defaultAddress;
      if (changed) ++t.addressChanges;
      m_ctx.Event(t, "address_restore", {{"from", previous}, {"to", FormatIpv4Host(t.defaultAddress)}},
                  "default address restored (was " + previous + ")");
      return true;
    }
    case RC_MSG_ERASE_NVRAM:
      ++t.erases;
      // The erase time is returned for ReplyDelay, so the acknowledgement can be held back as if
      // the device were busy.
      deviceMs = m_ctx.timings.eraseMs;
      m_ctx.Event(t, "nvram_erase", nlohmann::json::object(), "router NVRAM erased");
      return true;
    case RC_MSG_SWITCH_DLOADER: {
      ++t.dloaderSwitches;
      if (m_ctx.faults.Find(FaultKind::kSwitchStuck, t.index) != nullptr) {
        m_ctx.Event(t, "fault", {{"fault", "switch-stuck"}},
                    "fault: downloader switch acknowledged, never taken");
        return true;
      }
      m_ctx.Event(t, "dloader_switch", {{"mode", WirelessModeName(t.mode)}},
                  "switch to the downloader requested");
      // Already in the downloader: acknowledged, no timer started.
      if (t.mode == WirelessMode::kDownloader) return true;
      const std::uint64_t generation = t.modeGeneration;
      CSimContext& ctx = m_ctx;
      CSimTerminal* terminal = &t;
      // The generation captured now lets the timer skip its work if the mode changed in between,
      // e.g. through a reset while the switch was pending.
      ctx.loop.After(CSimContext::Scaled(ctx.timings.switchMs), [&ctx, terminal, generation] {
        CSimTerminal& tt = *terminal;
        if (tt.modeGeneration != generation) return;
        tt.SetMode(WirelessMode::kDownloader);
        tt.dloadAnnounced = false;
        tt.unitsSinceSwitch = 0;
        tt.downloadClean = true;
        ctx.Event(tt, "wireless_mode", {{"mode", "downloader"}}, "wireless module runs its downloader");
      });
      return true;
    }
    case RC_MSG_GET_WIRELESS_MODE:
      reply.value = WirelessModeValue(t.mode);
      return true;
    default:
      if (m_ctx.report.Verbose()) {
        m_ctx.report.Line("unknown control message type " + std::to_string(request.type) + " ignored");
      }
      return false;
  }
}

void CUdpControlService::Answer(CSimTerminal& t, const RouterControlMsg& reply, const SocketAddress& to,
                                std::uint32_t deviceMs) {
  // The FCS fault is rolled once per reply, before the frame is built and logged.
  const bool corrupt = m_ctx.faults.Roll(FaultKind::kFcs, t.index);
  const RouterControlBytes payload = EncodeRouterControlMsg(reply);
  const std::vector<std::uint8_t> frame = EncodeDeviceFrame(payload.data(), payload.size(), corrupt);
  m_ctx.Packet(t, false, DescribeRouterControlMsg(reply, RcRole::kReply) + " to " + PeerText(to) +
                             (corrupt ? " [bad FCS]" : ""));
  const std::uint32_t delay = m_ctx.ReplyDelay(t, deviceMs);
  // The source is taken now, so a delayed reply leaves from the address the terminal had when
  // answering, even if it changes before sending.
  const std::uint32_t source = t.address;
  if (delay == 0) {
    SendNow(source, to, frame);
    return;
  }
  // The frame is captured by value, so it outlives this call.
  m_ctx.loop.After(delay, [this, source, to, frame] { SendNow(source, to, frame); });
}

void CUdpControlService::SendNow(std::uint32_t source, const SocketAddress& to,
                                 const std::vector<std::uint8_t>& bytes) {
  // Recorded before sending, so the trace also holds replies whose send failed; a failure is
  // reported once and not retried.
  m_ctx.recorder.Udp(m_ctx.report.NowMs(), false, PeerText(to), FormatIpv4Host(source), bytes.data(),
                     bytes.size());
  int err = 0;
  if (SendDatagramFrom(m_fd, bytes.data(), bytes.size(), to, source, MSG_DONTWAIT, err) < 0) {
    m_ctx.report.Line("UDP reply to " + PeerText(to) + " failed: " + std::strerror(err));
  }
}

}  // namespace zel::termsim
