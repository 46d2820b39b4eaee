/*
 * Wraps one owned TCP socket for a polling client. Connect installs a new socket only after the
 * connect succeeds. SendAll loops over sends and waits for writability within one overall
 * time-out. Receive makes a single non-blocking receive, and WaitReadable lets the caller wait
 * before it. Each failure stores the code and a text of the form "what: platform text".
 */
#include "transport/stream_connection.h"

#include <poll.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/ipv4.h"

namespace zel {

void CStreamConnection::SetError(int code, const std::string& what) {
  m_nLastError = code;
  m_strLastError = what + ": " + GetErrorText(code);
}

bool CStreamConnection::Connect(const std::string& ip, std::uint16_t port, std::uint32_t timeoutMs) {
  Close();
  SocketAddress peer;
  peer.port = port;
  // The all-ones address is no host a connection can reach.
  if (!ParseIpv4Host(ip, peer.ip) || peer.ip == 0xFFFFFFFFu || port == 0) {
    SetError(EINVAL, "address \"" + ip + ":" + std::to_string(port) + "\"");
    return false;
  }
  auto socket = std::make_unique<CSocket>();
  int err = 0;
  if (!socket->Create(SocketKind::kTcp, err)) {
    SetError(err, "socket");
    return false;
  }
  // On any failure the new socket is dropped here, so IsOpen stays false after the Close above.
  if (!socket->Connect(peer, timeoutMs, -1, -1, err)) {
    SetError(err, "connect to " + ip + ":" + std::to_string(port));
    return false;
  }
  // Each command goes out whole at once; coalescing would only delay it.
  socket->SetNoDelay(err);
  m_pSocket = std::move(socket);
  // A successful connect clears the error left by an earlier failure.
  m_nLastError = 0;
  m_strLastError.clear();
  return true;
}

void CStreamConnection::Close() {
  if (m_pSocket == nullptr) return;
  m_pSocket->Shutdown();
  m_pSocket.reset();
}

bool CStreamConnection::SendAll(const void* data, std::size_t length, std::uint32_t timeoutMs) {
  if (m_pSocket == nullptr) {
    SetError(ENOTCONN, "send");
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::uint64_t start = TickMs();
  std::size_t sent = 0;
  while (sent < length) {
    int err = 0;
    const long n = m_pSocket->Send(bytes + sent, length - sent, err);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    // A send that returns zero bytes is treated like would-block and goes on to the wait below.
    if (n < 0 && err != EAGAIN && err != EWOULDBLOCK) {
      SetError(err, "send");
      return false;
    }
    // The peer does not read: wait for room, but not beyond the time-out.
    const std::uint32_t left = RemainingMs(timeoutMs, start);
    // left is what remains of timeoutMs since start. Once it reaches zero the send fails with
    // ETIMEDOUT, and the text reports progress, as in "send (512 of 2048 bytes sent)".
    if (left == 0 || WaitFd(m_pSocket->Fd(), POLLOUT, -1, -1, left, err) != WaitResult::kReady) {
      SetError(left == 0 ? ETIMEDOUT : err, "send (" + std::to_string(sent) + " of " +
                                                std::to_string(length) + " bytes sent)");
      return false;
    }
  }
  return true;
}

bool CStreamConnection::WaitReadable(std::uint32_t timeoutMs) {
  int err = 0;
  return m_pSocket != nullptr && WaitFd(m_pSocket->Fd(), POLLIN, -1, -1, timeoutMs, err) == WaitResult::kReady;
}

CStreamConnection::ReceiveResult CStreamConnection::Receive(void* buffer, std::size_t capacity,
                                                            std::size_t& received) {
  received = 0;
  if (m_pSocket == nullptr) {
    SetError(ENOTCONN, "receive");
    return ReceiveResult::kFailed;
  }
  int err = 0;
  const long n = m_pSocket->Recv(buffer, capacity, err);
  if (n > 0) {
    received = static_cast<std::size_t>(n);
    return ReceiveResult::kData;
  }
  // With capacity 0 a zero return says nothing about the peer, so only a non-empty request takes
  // zero as the peer's close.
  if (n == 0) return capacity == 0 ? ReceiveResult::kNothing : ReceiveResult::kClosed;
  // Would-block means nothing has arrived yet, and no error is recorded for it.
  if (err == EAGAIN || err == EWOULDBLOCK) return ReceiveResult::kNothing;
  SetError(err, "receive");
  return ReceiveResult::kFailed;
}

}  // namespace zel
