#include "support/loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace zel::test {
namespace {

sockaddr_in Loopback(std::uint16_t port, const char* ip = "127.0.0.1") {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, ip, &sa.sin_addr);
  return sa;
}

// getsockname gives the port in network order; ntohs turns it into the number a client connects
// to.
std::uint16_t BoundPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

bool WaitReadable(int fd, int timeoutMs) {
  pollfd pfd{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&pfd, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  // rc is 1 when the descriptor has any event, a hang-up included. 0 is a time-out and -1 an
  // error, and both give false.
  return rc == 1;
}

}  // namespace

void Fd::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

LoopbackListener::LoopbackListener(int backlog) {
  m_fd = Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  setsockopt(m_fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Port 0 makes the kernel choose a free port, so parallel tests do not collide.
  sockaddr_in sa = Loopback(0);
  if (bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(m_fd.Get(), backlog) != 0) {
    throw std::runtime_error("loopback listener");
  }
  m_port = BoundPort(m_fd.Get());
}

Fd LoopbackListener::Accept(int timeoutMs) {
  // A time-out gives an invalid Fd. A failed accept4 also yields -1, so callers test Valid()
  // either way.
  if (!WaitReadable(m_fd.Get(), timeoutMs)) return Fd();
  return Fd(accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

LoopbackUdp::LoopbackUdp() {
  m_fd = Fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa = Loopback(0);
  if (bind(m_fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    throw std::runtime_error("loopback udp");
  }
  m_port = BoundPort(m_fd.Get());
}

bool LoopbackUdp::SendTo(const std::vector<std::uint8_t>& data, std::uint16_t port,
                         const char* ip) {
  sockaddr_in sa = Loopback(port, ip);
  return sendto(m_fd.Get(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa),
                sizeof sa) == static_cast<ssize_t>(data.size());
}

bool LoopbackUdp::Receive(std::vector<std::uint8_t>& data, std::uint16_t& fromPort,
                          int timeoutMs) {
  if (!WaitReadable(m_fd.Get(), timeoutMs)) return false;
  // 65536 bytes is more than the largest UDP datagram, so none is truncated; the vector is then
  // cut to the received size.
  data.resize(65536);
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  const ssize_t n =
      recvfrom(m_fd.Get(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) return false;
  data.resize(static_cast<std::size_t>(n));
  fromPort = ntohs(sa.sin_port);
  return true;
}

// The socket is bound but never listens, and its Fd closes on return. A connect to the port is
// then expected to be refused.
std::uint16_t UnusedTcpPort() {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in sa = Loopback(0);
  bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return BoundPort(fd.Get());
}

bool SendAll(int fd, const void* data, std::size_t length) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // test process.
    const ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send of 0 bytes would loop forever, so it counts as failure like an error.
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SendAll(int fd, const std::vector<std::uint8_t>& data) {
  return SendAll(fd, data.data(), data.size());
}

bool RecvExactly(int fd, std::vector<std::uint8_t>& out, std::size_t length, int timeoutMs) {
  out.resize(length);
  std::size_t got = 0;
  while (got < length) {
    if (!WaitReadable(fd, timeoutMs)) return false;
    const ssize_t n = recv(fd, out.data() + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

std::string RecvUntil(int fd, const std::string& text, int timeoutMs) {
  std::string received;
  char buffer[4096];
  // The time-out applies to each wait, not to the whole call. A slow trickle of data can keep it
  // going longer than `timeoutMs`.
  while (received.find(text) == std::string::npos && WaitReadable(fd, timeoutMs)) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  return received;
}

bool WaitForClose(int fd, int timeoutMs) {
  std::uint8_t buffer[256];
  for (;;) {
    // Data that arrives before the close is read and thrown away.
    if (!WaitReadable(fd, timeoutMs)) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    // A reset from the peer counts as closed; other errors are failures.
    if (n < 0 && errno != EINTR) return errno == ECONNRESET;
  }
}

void ResetConnection(Fd& fd) {
  // Linger on with a zero time makes the close send a reset instead of an orderly shutdown.
  const linger lg{1, 0};
  setsockopt(fd.Get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  fd.Reset();
}

}  // namespace zel::test
