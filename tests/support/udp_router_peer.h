#pragma once
// A scripted stand-in for routers on the control link: a UDP socket bound on
// 0.0.0.0 (so loopback broadcasts such as 127.x.y.255 reach it) at an
// ephemeral port, answering every datagram it receives with the datagrams a
// script returns. Runs its own thread; every wait in it is bounded.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/router/router_control_msg.h"

namespace zel::test {

using Datagram = std::vector<std::uint8_t>;

struct PeerReply {
  Datagram bytes;
  std::uint32_t delayMs = 0;  // real milliseconds before this datagram
  std::uint32_t repeat = 1;   // sent this many times, delayMs apart
};

// The peer's answer to one received datagram; `to` is the address the
// datagram was sent to (a broadcast address or the peer's own), dotted.
using PeerScript = std::function<std::vector<PeerReply>(const Datagram& received, const std::string& to)>;

class CUdpRouterPeer {
 public:
  explicit CUdpRouterPeer(PeerScript script);
  ~CUdpRouterPeer();
  CUdpRouterPeer(const CUdpRouterPeer&) = delete;
  CUdpRouterPeer& operator=(const CUdpRouterPeer&) = delete;

  bool IsValid() const { return m_fd >= 0; }
  std::uint16_t Port() const { return m_nPort; }
  // Raw datagrams received so far, and the address each was sent to.
  std::vector<Datagram> Received() const;
  std::vector<std::string> ReceivedTo() const;
  // True while the peer is still sending the replies to a datagram.
  bool Busy() const { return m_bBusy; }

 private:
  void Run();

  int m_fd = -1;
  std::uint16_t m_nPort = 0;
  PeerScript m_Script;
  mutable std::mutex m_mx;
  std::vector<Datagram> m_Received;
  std::vector<std::string> m_ReceivedTo;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bBusy{false};
  std::thread m_Thread;
};

// One control message in one HDLC frame with a leading flag, as the link sends it.
Datagram FrameMessage(const RouterControlMsg& msg);
Datagram FrameBytes(const Datagram& payload);
// Decodes a received datagram back to a message; false when it is not one.
bool UnframeMessage(const Datagram& datagram, RouterControlMsg& msg);

}  // namespace zel::test
