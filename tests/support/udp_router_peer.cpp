/*
 * Runs a scripted UDP peer. The constructor binds a socket on all addresses at an ephemeral port
 * and starts a thread. The thread polls the socket, records each datagram and its destination
 * under the mutex, and sends the script's replies back to the sender. The destructor sets the stop
 * flag and joins the thread before closing the socket, so the thread never reads a closed
 * descriptor. Free helpers wrap a control message in an HDLC frame and unwrap it again.
 */
#include "support/udp_router_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/socket.h"
#include "transport/hdlc_codec.h"

namespace zel::test {

CUdpRouterPeer::CUdpRouterPeer(PeerScript script) : m_Script(std::move(script)) {
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // If the socket cannot be opened, no thread starts and IsValid stays false, so the destructor
  // has nothing to join or close.
  if (m_fd < 0) return;
  const int on = 1;
  ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  int err = 0;
  EnableDestinationInfo(m_fd, err);  // to see each datagram's destination
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof local;
  // Binding to port 0 makes the system choose a port, and getsockname reads back which one it
  // chose.
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(m_fd);
    m_fd = -1;
    return;
  }
  m_nPort = ntohs(local.sin_port);
  m_Thread = std::thread([this] { Run(); });
}

CUdpRouterPeer::~CUdpRouterPeer() {
  m_bStop = true;
  if (m_Thread.joinable()) m_Thread.join();
  if (m_fd >= 0) ::close(m_fd);
}

std::vector<Datagram> CUdpRouterPeer::Received() const {
  std::lock_guard lock(m_mx);
  return m_Received;
}

std::vector<std::string> CUdpRouterPeer::ReceivedTo() const {
  std::lock_guard lock(m_mx);
  return m_ReceivedTo;
}

void CUdpRouterPeer::Run() {
  std::uint8_t buffer[2048];
  while (!m_bStop) {
    pollfd p{m_fd, POLLIN, 0};
    // The 20 ms poll bound makes the loop re-check the stop flag, so the join in the destructor is
    // never stuck waiting for traffic.
    if (::poll(&p, 1, 20) <= 0) continue;
    DatagramInfo info;
    int err = 0;
    const long n = ReceiveDatagram(m_fd, buffer, sizeof buffer, 0, info, err);
    if (n < 0) continue;
    // A zero destination, meaning it is unknown, is recorded as an empty string.
    const std::string to = info.to != 0 ? FormatIpv4Host(info.to) : std::string();
    Datagram datagram(buffer, buffer + n);
    {
      std::lock_guard lock(m_mx);
      m_Received.push_back(datagram);
      m_ReceivedTo.push_back(to);
    }
    m_bBusy = true;
    for (const PeerReply& reply : m_Script(datagram, to)) {
      // Stop is checked before each repeat, so destruction cuts a long repeat count short, but a
      // delay that has already begun is slept out.
      for (std::uint32_t i = 0; i < reply.repeat && !m_bStop; ++i) {
        if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        SendDatagramFrom(m_fd, reply.bytes.data(), reply.bytes.size(), info.from, 0, 0, err);
      }
    }
    m_bBusy = false;
  }
}

Datagram FrameBytes(const Datagram& payload) {
  Datagram frame(HdlcEncodedBound(payload.size()));
  // The buffer is sized to the encoder's upper bound and then cut to the length actually written.
  frame.resize(HdlcEncode(payload.data(), payload.size(), frame.data(), true));
  return frame;
}

Datagram FrameMessage(const RouterControlMsg& msg) {
  const RouterControlBytes bytes = EncodeRouterControlMsg(msg);
  return FrameBytes(Datagram(bytes.begin(), bytes.end()));
}

bool UnframeMessage(const Datagram& datagram, RouterControlMsg& msg) {
  Datagram raw = datagram;
  // Decodes in place inside a copy, so the caller's datagram stays as it was received.
  const std::size_t n = HdlcDecode(raw.data(), raw.size(), raw.data());
  return DecodeRouterControlMsg(raw.data(), n, msg);
}

}  // namespace zel::test
