#include "transport/tcp_port.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"

namespace zel {
CTcpPort::CTcpPort() = default;

CTcpPort::~CTcpPort() { Close(); }

std::uint32_t CTcpPort::ConnectTimeout() const {
  const std::uint32_t set = m_nConnectTimeoutMs;
  return set != 0 ? set : ScaleTimeout(kDefaultConnectTimeoutMs);
}

bool CTcpPort::SetAddress(const std::string& ip, std::uint16_t port) {
  m_addrPeer = SocketAddress{};
  m_addrPeer.port = port;
  std::uint32_t address = 0;
  // The all-ones address is no host a connection can reach.
  if (!ParseIpv4Host(ip, address) || address == 0xFFFFFFFFu) {
    SetError(EINVAL, "CTcpPort::SetAddress - invalid address\n");
    return false;
  }
  m_addrPeer.ip = address;
  return true;
}

bool CTcpPort::Open() {
  std::lock_guard lock(m_mxOpen);
  return OpenLocked(-1, -1);
}

bool CTcpPort::OpenLocked(int wakeFd1, int wakeFd2) {
  ReplaceSocket(nullptr);
  auto socket = std::make_shared<CSocket>();
  int err = 0;
  if (!socket->Create(SocketKind::kTcp, err)) {
    SetError(err, "CTcpPort::Open - socket's ErrorCode\n");
    return false;
  }
  if (!socket->Connect(m_addrPeer, ConnectTimeout(), wakeFd1, wakeFd2, err)) {
    SetError(err, "CTcpPort::Open - connect's ErrorCode\n");
    return false;
  }
  // Every Write is one whole message; holding it back for coalescing only adds delay.
  socket->SetNoDelay(err);
  m_bMoreLikely = false;
  ReplaceSocket(std::move(socket));
  return true;
}

bool CTcpPort::Close() {
  std::lock_guard lock(m_mxOpen);
  ReplaceSocket(nullptr);
  return true;
}

bool CTcpPort::Reconnect(const CSocket* broken, int wakeFd1, int wakeFd2) {
  std::lock_guard lock(m_mxOpen);
  if (!IsCurrent(broken)) return IsOpen();
  ++m_nReconnects;
  return OpenLocked(wakeFd1, wakeFd2);
}

bool CTcpPort::Purge() {
  std::lock_guard lock(m_mxPurge);
  m_bPurgePending = true;
  m_PurgeEvent.Signal();
  return true;
}

void CTcpPort::ResetPurge() { ConsumePurge(); }

bool CTcpPort::ConsumePurge() {
  // The flag spares the reader a system call per Read; it and the eventfd
  // change together under the lock.
  if (!m_bPurgePending) return false;
  std::lock_guard lock(m_mxPurge);
  if (!m_bPurgePending) return false;
  m_bPurgePending = false;
  m_PurgeEvent.Reset();
  return true;
}

bool CTcpPort::Write(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  ++m_nWriteCalls;
  const std::shared_ptr<CSocket> socket = CurrentSocket();
  if (!socket) {
    SetWriteError(ENOTCONN, "CTcpPort::Write - Exit1 invalid socket\n");
    return false;
  }
  const std::uint64_t start = TickMs();
  const auto* cursor = static_cast<const std::uint8_t*>(data);
  std::size_t remaining = length;
  bool waited = false;  // the next send follows a wait for buffer space
  while (remaining > 0) {
    int err = 0;
    ++m_nSendCalls;
    const long sent = socket->Send(cursor, remaining, err);
    if (sent < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      ++m_nPollCalls;
      const WaitResult wait =
          WaitFd(socket->Fd(), POLLOUT, -1, -1, RemainingMs(timeoutMs, start), err);
      if (wait == WaitResult::kTimeout) {
        SetWriteError(ETIMEDOUT, "CTcpPort::Write - Exit4 timeout\n");
        return false;
      }
      if (wait != WaitResult::kReady) {
        SetWriteError(err, "CTcpPort::Write - Exit4 Unable to wait\n");
        return false;
      }
      waited = true;
      continue;
    }
    if (sent < 0) {
      if (!waited) {
        if (IsConnectionInterrupted(err)) {
          Reconnect(socket.get(), -1, -1);
          SetWriteError(err, "CTcpPort::Write - Exit3 TCP连接被中断\n");
          PauseMs(kReconnectPauseMs);
        } else {
          SetWriteError(err, "CTcpPort::Write - Exit3 Other\n");
        }
      } else if (IsConnectionInterrupted(err)) {
        const bool reconnected = Reconnect(socket.get(), -1, -1);
        SetWriteError(err, reconnected ? "CTcpPort::Write - 重建连接成功\n"
                                       : "CTcpPort::Write - 重建连接失败\n");
        PauseMs(kReconnectPauseMs);
      } else {
        SetWriteError(err, "CTcpPort::Write - Exit5 WSAGetOverlappedResult's ErrorCode\n");
      }
      return false;
    }
    m_nBytesSent += static_cast<std::uint64_t>(sent);
    cursor += sent;
    remaining -= static_cast<std::size_t>(sent);
    waited = false;
  }
  ClearWriteError();
  return true;
}

bool CTcpPort::Read(void* buffer, std::size_t capacity, std::size_t& received,
                    std::uint32_t timeoutMs) {
  ++m_nReadCalls;
  received = 0;
  const std::shared_ptr<CSocket> socket = CurrentSocket();
  if (!socket || !m_PurgeEvent.IsValid()) {
    SetError(ENOTCONN, "CTcpPort::Read - Exit1\n");
    return false;
  }
  // A purge that arrived while no read was pending cancels exactly this read.
  if (ConsumePurge()) {
    SetError(ECANCELED, "CTcpPort::Read - Exit2\n");
    return false;
  }
  if (capacity == 0) {
    SetError(EINVAL, "CTcpPort::Read - Exit4 WSARecv's ErrorCode");
    return false;
  }
  CReadScope scope(*this);
  const std::uint64_t start = TickMs();
  // Poll first unless the last receive suggests more data is already queued:
  // a frame then costs one poll and one recv, or a single recv while streaming.
  bool waited = false;
  bool needWait = !m_bMoreLikely;
  for (;;) {
    int err = 0;
    if (needWait) {
      ++m_nPollCalls;
      const WaitResult wait = WaitFd(socket->Fd(), POLLIN, m_PurgeEvent.Fd(), CancelFd(),
                                     RemainingMs(timeoutMs, start), err);
      switch (wait) {
        case WaitResult::kReady:
          break;
        case WaitResult::kTimeout:
          SetError(ETIMEDOUT, "CTcpPort::Read - Exit5 WSAWaitForMultipleEvents timeout\n");
          return false;
        case WaitResult::kFailed:
          SetError(err, "CTcpPort::Read - Exit5 Unable to wait until data has been read\n");
          return false;
        case WaitResult::kWoken:
          if (ConsumePurge()) {
            SetError(ECANCELED, "CTcpPort::Read - Exit5 m_PurgeEvent Signaled\n");
            return false;
          }
          if (ConsumeCancel()) {
            SetError(ECANCELED, "CTcpPort::Read - Exit5 cancelled\n");
            return false;
          }
          continue;  // a wake already taken back: wait on
      }
      waited = true;
    }
    ++m_nRecvCalls;
    const long got = socket->Recv(buffer, capacity, err);
    if (got < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
      needWait = true;  // nothing queued after all (or readiness was spurious)
      continue;
    }
    if (got < 0) {
      m_bMoreLikely = false;
      const bool interrupted = IsConnectionInterrupted(err);
      if (interrupted) Reconnect(socket.get(), m_PurgeEvent.Fd(), CancelFd());
      if (!waited) {
        SetError(err, interrupted ? "CTcpPort::Read - Exit4 TCP连接被中断1\n"
                                  : "CTcpPort::Read - Exit4 WSARecv's ErrorCode");
      } else {
        SetError(err, interrupted ? "CTcpPort::Read - Exit6 TCP连接被中断2\n"
                                  : "CTcpPort::Read - Exit6 WSAGetOverlappedResult's ErrorCode\n");
      }
      if (interrupted) WaitWake(m_PurgeEvent.Fd(), CancelFd(), ScalePause(kReconnectPauseMs));
      return false;
    }
    if (got == 0) {
      m_bMoreLikely = false;
      if (!IsCurrent(socket.get())) {
        // Close() or a reconnect by the other thread shut this socket down.
        SetError(ECONNABORTED, "CTcpPort::Read - Exit8 socket replaced\n");
        return false;
      }
      // The peer closed the connection. The pause keeps a reader that loops
      // on Read from spinning; a purge or cancel ends it early (not consumed,
      // so the next Read still sees the purge).
      SetError(0, "CTcpPort::Read - Exit7\n");
      WaitWake(m_PurgeEvent.Fd(), CancelFd(), ScalePause(kPeerClosedPauseMs));
      return false;
    }
    m_bMoreLikely = static_cast<std::size_t>(got) == capacity;
    m_nBytesReceived += static_cast<std::uint64_t>(got);
    received = static_cast<std::size_t>(got);
    ClearError();
    return true;
  }
}

}  // namespace zel
