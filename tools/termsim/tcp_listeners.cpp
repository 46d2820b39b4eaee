/*
 * Keeps one listening TCP socket per terminal address, all on one shared port and all registered
 * with the event loop. Reserve must run first: it fixes the port number with a wildcard socket
 * that never listens and can bind a UDP socket to the same number. Sync then opens and closes
 * per-address listeners on that stored port. When a listener is ready, OnAcceptable accepts its
 * connections and passes each one, with its local address and peer, to the accept handler. The
 * destructor unregisters and closes every listener and the reserve socket.
 */
#include "tcp_listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zel::termsim {

namespace {

// Backlog given to listen() for each per-address listener.
constexpr int kBacklog = 256;
// Retries matter only when the requested port is 0. Each attempt takes a fresh kernel-chosen TCP
// number and drops it if UDP already uses that number.
constexpr int kReserveAttempts = 50;

// Takes the address and port in host order and converts both to network order.
sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// SO_REUSEADDR is set on every TCP socket made here, including the reserve socket and the
// listeners, and a failure to set it is ignored. Returns -1 with errno from socket() on failure.
int NewSocket(int type) {
  const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  return fd;
}

}  // namespace

CTcpListenerSet::CTcpListenerSet(CEventLoop& loop, AcceptHandler onAccept)
    : m_loop(loop), m_onAccept(std::move(onAccept)) {}

CTcpListenerSet::~CTcpListenerSet() {
  for (auto& [address, fd] : m_listeners) {
    m_loop.Remove(fd);
    close(fd);
  }
  if (m_reserveFd >= 0) close(m_reserveFd);
}

bool CTcpListenerSet::Reserve(std::uint16_t requested, int* udpFd, std::string& error) {
  for (int attempt = 0; attempt < kReserveAttempts; ++attempt) {
    const int tcp = NewSocket(SOCK_STREAM);
    if (tcp < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    sockaddr_in any = MakeAddress(INADDR_ANY, requested);
    if (bind(tcp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
      error = "cannot bind TCP port " + std::to_string(requested) + ": " + std::strerror(errno);
      close(tcp);
      return false;
    }
    socklen_t length = sizeof any;
    // With a requested port of 0 the kernel picked the number, so it is read back here. The same
    // `any` then carries that number into the UDP bind.
    getsockname(tcp, reinterpret_cast<sockaddr*>(&any), &length);
    const std::uint16_t port = ntohs(any.sin_port);
    // Without a UDP request the TCP reserve alone is enough and is kept.
    if (udpFd == nullptr) {
      m_reserveFd = tcp;
      m_port = port;
      return true;
    }
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (udp < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      close(tcp);
      return false;
    }
    if (bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0) {
      m_reserveFd = tcp;
      m_port = port;
      *udpFd = udp;
      return true;
    }
    const int err = errno;
    close(udp);
    close(tcp);
    // A fixed port, or any error other than EADDRINUSE, would fail the same way again, so only
    // port 0 retries.
    if (requested != 0 || err != EADDRINUSE) {
      error = "cannot bind UDP port " + std::to_string(port) + ": " + std::strerror(err);
      return false;
    }
    // The free TCP number is taken for UDP: pick another.
  }
  error = "no port free for both TCP and UDP";
  return false;
}

// Closes listeners for addresses that are no longer wanted and opens the missing ones; listeners
// already open are left untouched. An address that failed is not stored in the map, so the next
// Sync tries it again. Each problem adds one line to `problems`.
void CTcpListenerSet::Sync(const std::set<std::uint32_t>& addresses, std::string& problems) {
  for (auto it = m_listeners.begin(); it != m_listeners.end();) {
    if (addresses.count(it->first) == 0) {
      m_loop.Remove(it->second);
      close(it->second);
      it = m_listeners.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::uint32_t address : addresses) {
    if (m_listeners.count(address) != 0) continue;
    const int fd = NewSocket(SOCK_STREAM);
    if (fd < 0) {
      problems += std::string("socket: ") + std::strerror(errno) + "\n";
      continue;
    }
    // Inside a namespace an address may not be configured yet; bind anyway.
    const int one = 1;
    // A failure to set IP_FREEBIND is ignored; the bind below then reports any error.
    setsockopt(fd, IPPROTO_IP, IP_FREEBIND, &one, sizeof one);
    sockaddr_in local = MakeAddress(address, m_port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, kBacklog) != 0) {
      problems += "cannot listen on " + FormatIpv4Host(address) + ":" + std::to_string(m_port) + ": " +
                  std::strerror(errno) + "\n";
      close(fd);
      continue;
    }
    // The callback captures both fd and address so OnAcceptable can check that the map still holds
    // this same descriptor.
    if (!m_loop.Add(fd, EPOLLIN, [this, fd, address](std::uint32_t) { OnAcceptable(fd, address); })) {
      problems += "cannot watch the listener on " + FormatIpv4Host(address) + "\n";
      close(fd);
      continue;
    }
    m_listeners[address] = fd;
  }
}

// Accepts at most 64 connections per readiness call, so one busy listener cannot hold up the loop;
// the rest stay in the backlog.
void CTcpListenerSet::OnAcceptable(int fd, std::uint32_t address) {
  for (int round = 0; round < 64; ++round) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int conn = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) return;  // EAGAIN, or a connection that went away before we took it
    const int one = 1;
    setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    SocketAddress from;
    // The peer is stored in host order, the same order used for the local address keys.
    from.ip = ntohl(peer.sin_addr.s_addr);
    from.port = ntohs(peer.sin_port);
    m_onAccept(conn, address, from);
    // The handler may have closed this listener (a refuse fault took effect).
    const auto it = m_listeners.find(address);
    // If the handler removed this listener through Sync, its fd is closed and may already be
    // reused. Stopping here keeps accept4 away from a closed or foreign descriptor.
    if (it == m_listeners.end() || it->second != fd) return;
  }
}

}  // namespace zel::termsim
