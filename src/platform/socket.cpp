/*
 * Wraps IPv4 sockets for non-blocking use. CSocket owns a descriptor created non-blocking and
 * close-on-exec, and each of its send and receive methods makes one call, retried only on EINTR,
 * that returns -1 with errno in err otherwise. Blocking is left to WaitFd and WaitWake, which poll
 * the socket together with up to two wake descriptors, such as CWakeEvent's eventfd, against a
 * deadline in TickMs milliseconds. Connect joins the two: a non-blocking connect, a WaitFd for
 * writability, then SO_ERROR for the outcome. The free datagram functions use IP_PKTINFO control
 * data on a raw descriptor, so a wildcard-bound service learns and reuses the address it was
 * reached on.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/ipv4.h"

namespace zel {
namespace {

// Converts the host-order fields to network order; for example, port 80 is stored as the bytes
// 0x00 0x50.
sockaddr_in ToSockaddr(const SocketAddress& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  sa.sin_addr.s_addr = htonl(address.ip);
  return sa;
}

// The inverse of ToSockaddr, turning both fields back to host order.
SocketAddress FromSockaddr(const sockaddr_in& sa) {
  return SocketAddress{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// A message header for one datagram to or from `peer`, with room for control data.
msghdr DatagramHeader(sockaddr_in& peer, iovec& io, char* control, std::size_t controlSize) {
  // The header only points at the caller's peer, iovec and control buffer, so all three must stay
  // alive until the recvmsg or sendmsg that uses it returns.
  msghdr header{};
  header.msg_name = &peer;
  header.msg_namelen = sizeof peer;
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = controlSize;
  return header;
}

// Milliseconds left before `deadline`; kInfiniteMs stays infinite.
int PollTimeout(std::uint32_t timeoutMs, std::uint64_t deadline) {
  // -1 is poll's "no limit". Otherwise the time left is worked out again from the fixed deadline
  // on each call, so a retry after EINTR waits only what remains: with the deadline 500 ms ahead
  // and 120 ms already spent, poll gets 380.
  if (timeoutMs == kInfiniteMs) return -1;
  const std::uint64_t now = TickMs();
  if (now >= deadline) return 0;
  const std::uint64_t left = deadline - now;
  // Clamped to INT_MAX because poll takes an int time-out.
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

}  // namespace

// The comparison comes before the subtraction, so the unsigned result cannot wrap: a 1000 ms
// time-out with 1200 ms spent gives 0.
std::uint32_t RemainingMs(std::uint32_t timeoutMs, std::uint64_t startMs) {
  if (timeoutMs == kInfiniteMs) return kInfiniteMs;
  const std::uint64_t spent = TickMs() - startMs;
  return spent >= timeoutMs ? 0 : static_cast<std::uint32_t>(timeoutMs - spent);
}

// The probe socket closes its descriptor when the function returns. If Create fails but leaves err
// at 0, EAFNOSUPPORT is reported, so a failure always yields a non-zero code.
int CheckSocketLayer() {
  CSocket probe;
  int err = 0;
  if (probe.Create(SocketKind::kUdp, err)) return 0;
  return err != 0 ? err : EAFNOSUPPORT;
}

std::string GetErrorText(int code) {
  // strerrordesc_np returns null for a code it has no text for, instead of a generic message, and
  // that null is what lets the fallback below run.
  if (const char* text = strerrordesc_np(code); text != nullptr) return text;
  char text[64];
  std::snprintf(text, sizeof text, "Unknow Error Code: %d\n", code);
  return text;
}

// --- CWakeEvent --------------------------------------------------------------

CWakeEvent::CWakeEvent() { m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

CWakeEvent::~CWakeEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

// Writing 1 adds to the eventfd counter, which makes the descriptor readable until Reset. Repeated
// signals simply add up.
void CWakeEvent::Signal() {
  if (m_fd < 0) return;
  const std::uint64_t one = 1;
  // A full counter (never reached here) would only mean "already signalled".
  while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// A single read returns the whole counter and sets it to zero, because the eventfd has no
// EFD_SEMAPHORE, so one Reset clears any number of earlier signals. On an event that is not
// signalled, the non-blocking read fails with EAGAIN and is left at that.
void CWakeEvent::Reset() {
  if (m_fd < 0) return;
  std::uint64_t value = 0;
  while (::read(m_fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

// Only polls and does not read, so the event stays signalled.
bool CWakeEvent::IsSignalled() const {
  if (m_fd < 0) return false;
  pollfd pfd{m_fd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0;
}

// --- Waits -------------------------------------------------------------------

WaitResult WaitFd(int fd, short events, int wakeFd1, int wakeFd2, std::uint32_t timeoutMs,
                  int& err) {
  // The deadline is fixed once, here, so retries after EINTR do not restart the full time-out.
  // When the time-out is infinite the deadline is never used.
  const std::uint64_t deadline = timeoutMs == kInfiniteMs ? 0 : TickMs() + timeoutMs;
  pollfd pfds[3];
  nfds_t count = 0;
  // The socket always takes index 0, the only entry whose revents is checked. A wake fd of -1 is
  // left out rather than passed to poll.
  pfds[count++] = pollfd{fd, events, 0};
  if (wakeFd1 >= 0) pfds[count++] = pollfd{wakeFd1, POLLIN, 0};
  if (wakeFd2 >= 0) pfds[count++] = pollfd{wakeFd2, POLLIN, 0};
  for (;;) {
    const int rc = ::poll(pfds, count, PollTimeout(timeoutMs, deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return WaitResult::kFailed;
    }
    if (rc == 0) {
      err = ETIMEDOUT;
      return WaitResult::kTimeout;
    }
    // POLLERR/POLLHUP count as ready: the following send/recv collects them.
    if (pfds[0].revents != 0) {
      // POLLNVAL means fd is not an open descriptor, which a later send or recv could not report
      // any better.
      if (pfds[0].revents & POLLNVAL) {
        err = EBADF;
        return WaitResult::kFailed;
      }
      return WaitResult::kReady;
    }
    // Reaching here means only a wake fd fired. It is not read, so the event stays signalled until
    // the caller resets it.
    err = ECANCELED;
    return WaitResult::kWoken;
  }
}

bool WaitWake(int wakeFd1, int wakeFd2, std::uint32_t timeoutMs) {
  const std::uint64_t deadline = timeoutMs == kInfiniteMs ? 0 : TickMs() + timeoutMs;
  pollfd pfds[2];
  nfds_t count = 0;
  if (wakeFd1 >= 0) pfds[count++] = pollfd{wakeFd1, POLLIN, 0};
  if (wakeFd2 >= 0) pfds[count++] = pollfd{wakeFd2, POLLIN, 0};
  for (;;) {
    // With no wake fds, poll gets zero entries and acts as a plain sleep for the time-out, then
    // returns 0, which gives false.
    const int rc = ::poll(count ? pfds : nullptr, count, PollTimeout(timeoutMs, deadline));
    // Any positive count, meaning some wake fd had an event, counts as woken. Like WaitFd, this
    // does not read the wake fd.
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

// --- CSocket -----------------------------------------------------------------

CSocket::~CSocket() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CSocket::Create(SocketKind kind, int& err) {
  const int type = (kind == SocketKind::kTcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK |
                   SOCK_CLOEXEC;
  const int protocol = kind == SocketKind::kTcp ? 0 : IPPROTO_UDP;
  const int fd = ::socket(AF_INET, type, protocol);
  if (fd < 0) {
    err = errno;
    return false;
  }
  // The old descriptor is closed only after the new one exists, so a failed Create leaves the
  // object as it was.
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  return true;
}

bool CSocket::Connect(const SocketAddress& peer, std::uint32_t timeoutMs, int wakeFd1,
                      int wakeFd2, int& err) {
  const sockaddr_in sa = ToSockaddr(peer);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return true;
  // EINPROGRESS is the usual non-blocking case. After EINTR the connection attempt also carries
  // on, so both cases go on to wait for it.
  if (errno != EINPROGRESS && errno != EINTR) {
    err = errno;
    return false;
  }
  // WaitFd already sets ETIMEDOUT and ECANCELED for these outcomes; kFailed keeps the errno that
  // WaitFd stored.
  switch (WaitFd(m_fd, POLLOUT, wakeFd1, wakeFd2, timeoutMs, err)) {
    case WaitResult::kReady:
      break;
    case WaitResult::kTimeout:
      err = ETIMEDOUT;
      return false;
    case WaitResult::kWoken:
      err = ECANCELED;
      return false;
    case WaitResult::kFailed:
      return false;
  }
  int soError = 0;
  socklen_t len = sizeof soError;
  // Writability only says the attempt has ended. SO_ERROR tells whether it worked, for example by
  // giving ECONNREFUSED.
  if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
    err = errno;
    return false;
  }
  if (soError != 0) {
    err = soError;
    return false;
  }
  return true;
}

bool CSocket::Bind(const SocketAddress& local, int& err) {
  const sockaddr_in sa = ToSockaddr(local);
  if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool CSocket::SetBroadcast(bool enable, int& err) {
  const int value = enable ? 1 : 0;
  if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) {
    err = errno;
    return false;
  }
  return true;
}

bool CSocket::SetNoDelay(int& err) {
  const int value = 1;
  if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
    err = errno;
    return false;
  }
  return true;
}

void CSocket::GrowReceiveBuffer(int bytes) {
  // SO_RCVBUFFORCE ignores the system maximum but needs privilege. When it is refused, SO_RCVBUF
  // asks again within the cap, and a failure of that second call is ignored.
  if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
}

// False for an unopened socket, for a failed query and for broadcast being off alike.
bool CSocket::BroadcastEnabled() const {
  int value = 0;
  socklen_t len = sizeof value;
  return m_fd >= 0 && ::getsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, &len) == 0 &&
         value != 0;
}

bool CSocket::LocalAddress(SocketAddress& local, int& err) const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    err = errno;
    return false;
  }
  local = FromSockaddr(sa);
  return true;
}

bool CSocket::SetLingerReset(int& err) {
  // Linger on with a zero time-out: close drops any unsent data and sends a reset.
  const linger lg{1, 0};
  if (::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) != 0) {
    err = errno;
    return false;
  }
  return true;
}

void CSocket::Shutdown() {
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

long CSocket::Send(const void* data, std::size_t length, int& err) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE. A result smaller
    // than length is a partial send, and the caller must send the rest.
    const ssize_t n = ::send(m_fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    err = errno;
    return -1;
  }
}

long CSocket::Recv(void* buffer, std::size_t capacity, int& err) {
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer, capacity, MSG_DONTWAIT);
    // 0 means the peer closed the stream or, on UDP, an empty datagram.
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    err = errno;
    return -1;
  }
}

long CSocket::SendTo(const void* data, std::size_t length, const SocketAddress& to, int& err) {
  const sockaddr_in sa = ToSockaddr(to);
  for (;;) {
    const ssize_t n = ::sendto(m_fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    err = errno;
    return -1;
  }
}

long CSocket::RecvFrom(void* buffer, std::size_t capacity, SocketAddress& from, int& err) {
  for (;;) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // MSG_TRUNC reports the datagram's real length, so an oversized datagram
    // is an error instead of silently cut data.
    const ssize_t n = ::recvfrom(m_fd, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return -1;
    }
    from = FromSockaddr(sa);
    // Because of MSG_TRUNC the count can exceed capacity. For example, a 1500-byte datagram read
    // into a 1024-byte buffer returns 1500 with only 1024 bytes copied, and this branch turns that
    // into EMSGSIZE. The sender in `from` is filled in either way.
    if (static_cast<std::size_t>(n) > capacity) {
      err = EMSGSIZE;
      return -1;
    }
    return static_cast<long>(n);
  }
}

// --- Datagrams with their destination -------------------------------------------

bool EnableDestinationInfo(int fd, int& err) {
  const int on = 1;
  // Must be set before datagrams arrive, or ReceiveDatagram finds no destination for them.
  if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) == 0) return true;
  err = errno;
  return false;
}

long ReceiveDatagram(int fd, void* buffer, std::size_t capacity, int flags, DatagramInfo& info, int& err) {
  sockaddr_in from{};
  iovec io{buffer, capacity};
  // Room for exactly one in_pktinfo control message, aligned as cmsghdr requires.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr header = DatagramHeader(from, io, control, sizeof control);
  const ssize_t n = ::recvmsg(fd, &header, flags);
  if (n < 0) {
    err = errno;
    return -1;
  }
  // info is reset first, so `to` stays 0 when no IP_PKTINFO message comes back, for example when
  // EnableDestinationInfo was not called.
  info = DatagramInfo{};
  info.from = FromSockaddr(from);
  // Truncation is only flagged here, not failed as in RecvFrom. n is the number of bytes copied
  // unless the caller passes MSG_TRUNC in flags.
  info.truncated = (header.msg_flags & MSG_TRUNC) != 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo pktinfo;
      std::memcpy(&pktinfo, CMSG_DATA(c), sizeof pktinfo);
      info.to = ntohl(pktinfo.ipi_addr.s_addr);
    }
  }
  return static_cast<long>(n);
}

long SendDatagramFrom(int fd, const void* data, std::size_t length, const SocketAddress& to,
                      std::uint32_t source, int flags, int& err) {
  sockaddr_in destination = ToSockaddr(to);
  iovec io{const_cast<void*>(data), length};
  // Zero-filled so that the padding of the control message is defined.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr header = DatagramHeader(destination, io, control, sizeof control);
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo pktinfo{};
  // ipi_spec_dst chooses the source address, and ipi_ifindex 0 leaves the interface to routing. A
  // source of 0 lets the system choose.
  pktinfo.ipi_spec_dst.s_addr = htonl(source);
  std::memcpy(CMSG_DATA(c), &pktinfo, sizeof pktinfo);
  ssize_t n = ::sendmsg(fd, &header, flags | MSG_NOSIGNAL);
  // Any failure of the first send, not only a refused source, leads to one retry without control
  // data, sent from the socket's own address. err then reports only the second failure.
  if (n < 0) {
    header.msg_control = nullptr;
    header.msg_controllen = 0;
    n = ::sendmsg(fd, &header, flags | MSG_NOSIGNAL);
  }
  if (n < 0) {
    err = errno;
    return -1;
  }
  return static_cast<long>(n);
}

}  // namespace zel
