/*
 * Implements the UDP port. Open builds a socket and swaps it in under m_mxOpen: broadcast is
 * enabled when the peer address ends in 255, the receive buffer is enlarged, and the socket is
 * bound if SetLocalAddress was called. Writes go through SendDatagram, to the stored peer or to
 * any given address, and retry after a POLLOUT wait. Reads go through ReadFrom, which receives
 * first, polls only when the receive would block, and also wakes on Cancel. Each operation holds
 * its own reference to the current socket, so a Close or Open on another thread shuts that socket
 * down rather than freeing it mid-call.
 */
#include "transport/udp_port.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"

namespace zel {
namespace {

bool IsBroadcastTarget(std::uint32_t hostOrderIp) { return (hostOrderIp & 0xFF) == 0xFF; }

}  // namespace

CUdpPort::CUdpPort() = default;

CUdpPort::~CUdpPort() { Close(); }

bool CUdpPort::SetAddress(const std::string& ip, std::uint16_t port) {
  // The old peer is cleared first, so a failed parse leaves the new port set and the address zero.
  m_addrPeer = SocketAddress{};
  m_addrPeer.port = port;
  std::uint32_t address = 0;
  if (!ParseIpv4Host(ip, address)) {
    SetError(EINVAL, "CUdpPort::SetAddress - invalid address\n");
    return false;
  }
  m_addrPeer.ip = address;
  return true;
}

bool CUdpPort::SetLocalAddress(const std::string& ip, std::uint16_t port) {
  std::uint32_t address = 0;  // INADDR_ANY
  // An empty ip binds to every local interface; only a non-empty one must parse.
  if (!ip.empty() && !ParseIpv4Host(ip, address)) {
    SetError(EINVAL, "CUdpPort::SetLocalAddress - invalid address\n");
    return false;
  }
  m_addrLocal = SocketAddress{address, port};
  // Takes effect at the next Open; the current socket is not rebound.
  m_bBindLocal = true;
  return true;
}

namespace {
constexpr int kReceiveBufferBytes = 4 * 1024 * 1024;
}  // namespace

bool CUdpPort::Open() {
  std::lock_guard lock(m_mxOpen);
  // Dropping the old socket first means that any failure below leaves the port closed.
  ReplaceSocket(nullptr);
  auto socket = std::make_shared<CSocket>();
  int err = 0;
  if (!socket->Create(SocketKind::kUdp, err)) {
    SetError(err, "CUdpPort::Open> socket's ErrorCode\n");
    return false;
  }
  if (IsBroadcastTarget(m_addrPeer.ip) && !socket->SetBroadcast(true, err)) {
    SetError(err, "CUdpPort::Open> setsockopt(SO_BROADCAST)'s ErrorCode\n");
    return false;
  }
  // A search on a full station answers with hundreds of datagrams in one
  // burst; a default-sized buffer would drop the tail of it.
  socket->GrowReceiveBuffer(kReceiveBufferBytes);
  // Without SetLocalAddress there is no explicit bind, and the system picks the local port at the
  // first send.
  if (m_bBindLocal && !socket->Bind(m_addrLocal, err)) {
    SetError(err, "CUdpPort::Open> bind's ErrorCode\n");
    return false;
  }
  ReplaceSocket(std::move(socket));
  return true;
}

bool CUdpPort::Close() {
  std::lock_guard lock(m_mxOpen);
  ReplaceSocket(nullptr);
  return true;
}

// Asks the current socket, so after an implicit bind it shows the port the system chose. Returns
// false when the port is closed or the query fails.
bool CUdpPort::LocalAddress(SocketAddress& local) const {
  const std::shared_ptr<CSocket> socket = CurrentSocket();
  int err = 0;
  return socket && socket->LocalAddress(local, err);
}

bool CUdpPort::BroadcastEnabled() const {
  const std::shared_ptr<CSocket> socket = CurrentSocket();
  return socket && socket->BroadcastEnabled();
}

bool CUdpPort::Write(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  return SendDatagram(data, length, m_addrPeer, timeoutMs);
}

bool CUdpPort::WriteTo(const void* data, std::size_t length, const SocketAddress& to,
                       std::uint32_t timeoutMs) {
  return SendDatagram(data, length, to, timeoutMs);
}

bool CUdpPort::SendDatagram(const void* data, std::size_t length, const SocketAddress& to,
                            std::uint32_t timeoutMs) {
  ++m_nWriteCalls;
  const std::shared_ptr<CSocket> socket = CurrentSocket();
  if (!socket) {
    SetWriteError(ENOTCONN, "CUdpPort::Write - invalid socket\n");
    return false;
  }
  int err = 0;
  // Broadcast is enabled here for targets ending in .255 that Open did not prepare for. The
  // BroadcastEnabled check spares a setsockopt on every datagram.
  if (IsBroadcastTarget(to.ip) && !socket->BroadcastEnabled() &&
      !socket->SetBroadcast(true, err)) {
    SetWriteError(err, "CUdpPort::Write - setsockopt(SO_BROADCAST)'s ErrorCode\n");
    return false;
  }
  const std::uint64_t start = TickMs();
  bool waited = false;
  for (;;) {
    ++m_nSendCalls;
    const long sent = socket->SendTo(data, length, to, err);
    // Would-block waits for POLLOUT within what remains of timeoutMs, then retries the whole
    // datagram.
    if (sent < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      ++m_nPollCalls;
      const WaitResult wait =
          WaitFd(socket->Fd(), POLLOUT, -1, -1, RemainingMs(timeoutMs, start), err);
      if (wait != WaitResult::kReady) {
        SetWriteError(err,
                      "CUdpPort::Write - WSAWaitForMultipleEvents's ErrorCode = Not WAITEVENT\n");
        return false;
      }
      waited = true;
      continue;
    }
    if (sent < 0) {
      SetWriteError(err, waited ? "CUdpPort::Write - WSAGetOverlappedResult's ErrorCode\n"
                                : "CUdpPort::Write - WSASendTo's ErrorCode = Not PENDING\n");
      return false;
    }
    m_nBytesSent += static_cast<std::uint64_t>(sent);
    // The error is cleared after any send that returned a count, and true requires the whole
    // datagram to go out in one call.
    ClearWriteError();
    return static_cast<std::size_t>(sent) == length;
  }
}

bool CUdpPort::Read(void* buffer, std::size_t capacity, std::size_t& received,
                    std::uint32_t timeoutMs) {
  SocketAddress from;
  return ReadFrom(buffer, capacity, received, from, timeoutMs);
}

bool CUdpPort::ReadFrom(void* buffer, std::size_t capacity, std::size_t& received,
                        SocketAddress& from, std::uint32_t timeoutMs) {
  ++m_nReadCalls;
  received = 0;
  const std::shared_ptr<CSocket> socket = CurrentSocket();
  if (!socket) {
    SetError(ENOTCONN, "CUdpPort::Read - invalid socket\n");
    return false;
  }
  // Registers the read so that Cancel() from another thread can wake the wait below.
  CReadScope scope(*this);
  const std::uint64_t start = TickMs();
  bool waited = false;
  for (;;) {
    int err = 0;
    ++m_nRecvCalls;
    // The receive comes before any poll, so a datagram already queued costs a single system call.
    const long got = socket->RecvFrom(buffer, capacity, from, err);
    if (got < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      // A UDP socket that Close() shut down polls readable yet has nothing
      // to receive; without this check the read would spin until its time-out.
      if (waited && !IsCurrent(socket.get())) {
        SetError(ECONNABORTED, "CUdpPort::Read - socket closed\n");
        return false;
      }
      ++m_nPollCalls;
      const WaitResult wait =
          WaitFd(socket->Fd(), POLLIN, CancelFd(), -1, RemainingMs(timeoutMs, start), err);
      if (wait == WaitResult::kWoken) {
        // A wake whose cancel was already taken back is ignored, and the wait resumes.
        if (!ConsumeCancel()) continue;
        SetError(ECANCELED, "CUdpPort::Read - cancelled\n");
        return false;
      }
      if (wait != WaitResult::kReady) {
        SetError(wait == WaitResult::kTimeout ? ETIMEDOUT : err,
                 "CUdpPort::Read - WSAWaitForMultipleEvents's ErrorCode = NOTE WAITEVENT\n");
        return false;
      }
      waited = true;
      continue;
    }
    if (got < 0) {
      SetError(err, waited ? "CUdpPort::Read - WSAGetOverlappedResult's ErrorCode\n"
                           : "CUdpPort::Read - WSARecv's ErrorCode = NOT PENDING\n");
      return false;
    }
    // A zero-length result from a replaced socket comes from its shutdown, not from a datagram.
    if (got == 0 && !IsCurrent(socket.get())) {
      SetError(ECONNABORTED, "CUdpPort::Read - socket closed\n");
      return false;
    }
    m_nBytesReceived += static_cast<std::uint64_t>(got);
    received = static_cast<std::size_t>(got);
    ClearError();
    // A zero-length datagram on the current socket clears the error yet returns false.
    return got > 0;
  }
}

}  // namespace zel
