#pragma once
// Plain-socket client side for the simulator tests: hand-built control
// messages over UDP, frames, raw bytes and AT text over TCP. Nothing here uses
// the system's own protocol classes, so the tests check the simulator's bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "transport/hdlc_codec.h"

namespace zel::test::sim {

using Bytes = std::vector<std::uint8_t>;
using MacBytes = std::array<std::uint8_t, 6>;

inline std::uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return ntohl(a.s_addr);
}

inline std::string IpText(std::uint32_t hostOrder) {
  in_addr a{};
  a.s_addr = htonl(hostOrder);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

inline sockaddr_in SockAddr(std::uint32_t ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(ip);
  return a;
}

inline Bytes Frame(const Bytes& payload, bool leadingFlag = true) {
  Bytes out(HdlcEncodedBound(payload.size()));
  out.resize(HdlcEncode(payload.data(), payload.size(), out.data(), leadingFlag));
  return out;
}

inline Bytes Unframe(const Bytes& raw) {
  Bytes out(raw.size() + 1);
  const std::size_t n = HdlcDecode(raw.data(), raw.size(), out.data());
  out.resize(n);
  return out;
}

// --- Router control messages ---------------------------------------------------

inline Bytes ControlMsg(std::uint8_t type, std::uint32_t ip = 0, const MacBytes& mac = {},
                        std::uint8_t value = 0) {
  Bytes msg(32, 0);
  msg[0] = type;
  for (int i = 0; i < 4; ++i) msg[1 + i] = static_cast<std::uint8_t>(ip >> (24 - 8 * i));
  std::memcpy(msg.data() + 5, mac.data(), 6);
  msg[31] = value;
  return msg;
}

inline std::uint32_t MsgIp(const Bytes& msg) {
  return LoadBe32(msg.data() + 1);
}
inline MacBytes MsgMac(const Bytes& msg) {
  MacBytes mac{};
  std::memcpy(mac.data(), msg.data() + 5, 6);
  return mac;
}
inline std::string MsgText(const Bytes& msg) {
  const char* text = reinterpret_cast<const char*>(msg.data() + 11);
  return std::string(text, strnlen(text, 20));
}

struct Datagram {
  Bytes raw;
  Bytes payload;  // decoded (empty when the FCS was bad)
  std::uint32_t source = 0;
};

// Sends one framed control message to ip:port and collects the replies: until
// `expected` have come (then a short grace time shows any extra one), or for a
// fixed quiet time when none is expected. Bounds are generous for a loaded host.
inline std::vector<Datagram> UdpExchange(std::uint32_t ip, std::uint16_t port, const Bytes& payload,
                                         std::size_t expected, bool framed = true) {
  constexpr std::uint32_t kQuietMs = 300;
  constexpr std::uint32_t kGraceMs = 150;
  constexpr std::uint32_t kLimitMs = 10000;
  std::vector<Datagram> replies;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return replies;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  // A broadcast to a full subnet brings 253 replies in one burst: room for all.
  const int room = 1 << 20;
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  const Bytes wire = framed ? Frame(payload) : payload;
  const sockaddr_in to = SockAddr(ip, port);
  sendto(fd, wire.data(), wire.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  std::uint64_t end = TickMs() + (expected == 0 ? kQuietMs : kLimitMs);
  while (true) {
    const std::uint64_t now = TickMs();
    if (now >= end) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(end - now)) <= 0) continue;
    std::uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0) continue;
    Datagram d;
    d.raw.assign(buffer, buffer + n);
    d.payload = Unframe(d.raw);
    d.source = ntohl(from.sin_addr.s_addr);
    replies.push_back(std::move(d));
    if (expected > 0 && replies.size() == expected) end = TickMs() + kGraceMs;
  }
  close(fd);
  return replies;
}

// --- TCP ----------------------------------------------------------------------

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient() { Close(); }
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Returns 0 on success, else errno (ECONNREFUSED, ...).
  int Connect(std::uint32_t ip, std::uint16_t port) {
    Close();
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return errno;
    const sockaddr_in to = SockAddr(ip, port);
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      const int err = errno;
      Close();
      return err;
    }
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return 0;
  }
  void Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_pending.clear();
  }
  bool IsOpen() const { return m_fd >= 0; }

  bool Send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Send(const std::string& text) { return Send(Bytes(text.begin(), text.end())); }
  bool SendFrame(const Bytes& payload) { return Send(Frame(payload)); }

  // Reads whatever arrives within `ms`; false when the peer closed or reset.
  bool ReadFor(std::uint32_t ms, Bytes& out) {
    const std::uint64_t end = TickMs() + ms;
    while (true) {
      const std::uint64_t now = TickMs();
      if (now >= end) return true;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(end - now)) <= 0) continue;
      std::uint8_t buffer[8192];
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      out.insert(out.end(), buffer, buffer + n);
    }
  }

  // The next frame's decoded payload (empty when none within `ms` or bad FCS).
  // Frames are cut at flags the way the client's receiver cuts them.
  Bytes ReadFrame(std::uint32_t ms = 5000) {
    const std::uint64_t end = TickMs() + ms;
    while (true) {
      Bytes body;
      for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i] != kHdlcFlag) {
          body.push_back(m_pending[i]);
          continue;
        }
        // A flag after fewer than 3 bytes is a leading flag: the bytes stay.
        if (body.size() >= 3) {
          m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(i) + 1);
          return Unframe(body);
        }
      }
      const std::uint64_t now = TickMs();
      if (now >= end) return {};
      Bytes more;
      const bool open = ReadFor(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - now, 50)), more);
      m_pending.insert(m_pending.end(), more.begin(), more.end());
      if (!open && more.empty()) return {};
    }
  }

  // Raw bytes up to and including the closing flag of the next frame (which
  // opens with a flag), or what came within `ms`.
  Bytes ReadRawFrame(std::uint32_t ms = 5000) {
    Bytes out(m_pending.begin(), m_pending.end());
    m_pending.clear();
    const std::uint64_t end = TickMs() + ms;
    while (std::count(out.begin(), out.end(), kHdlcFlag) < 2 && TickMs() < end) {
      if (!ReadFor(50, out)) break;
    }
    return out;
  }

  // Text received within `ms` (the AT answer and its echo).
  std::string ReadText(std::uint32_t ms) {
    Bytes bytes;
    ReadFor(ms, bytes);
    std::string text(m_pending.begin(), m_pending.end());
    m_pending.clear();
    text.append(bytes.begin(), bytes.end());
    return text;
  }

  // Reads until `needle` appears (or `ms` pass); returns all text read.
  std::string ReadTextUntil(const std::string& needle, std::uint32_t ms = 5000) {
    std::string text(m_pending.begin(), m_pending.end());
    m_pending.clear();
    const std::uint64_t end = TickMs() + ms;
    while (text.find(needle) == std::string::npos) {
      const std::uint64_t now = TickMs();
      if (now >= end) break;
      Bytes more;
      const bool open = ReadFor(static_cast<std::uint32_t>(std::min<std::uint64_t>(end - now, 50)), more);
      text.append(more.begin(), more.end());
      if (!open) break;
    }
    return text;
  }

  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
  Bytes m_pending;
};

// --- Downloader commands and router packets --------------------------------------

inline void PutBe32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes DldInit(std::uint32_t type, std::uint32_t length, std::uint8_t flag = 0) {
  Bytes b{0x41};
  PutBe32(b, type);
  PutBe32(b, length);
  b.insert(b.end(), {0x00, flag, 0x00});
  return b;
}

inline Bytes DldWrite(std::uint32_t block, const std::uint8_t* data, std::uint16_t length) {
  Bytes b{0x42};
  PutBe32(b, block);
  b.push_back(static_cast<std::uint8_t>(length >> 8));
  b.push_back(static_cast<std::uint8_t>(length));
  b.insert(b.end(), data, data + length);
  return b;
}

inline Bytes DldEnd(std::uint32_t type, std::uint32_t length, std::uint8_t flag = 0) {
  Bytes b{0x43};
  PutBe32(b, length);
  b.push_back(0x00);
  b.push_back(flag);
  PutBe32(b, type);
  b.insert(b.end(), 12, 0x00);
  return b;
}

inline Bytes RouterPacket(const char* name, std::uint32_t value) {
  Bytes b(40, 0);
  b[0] = 0xFF;
  std::memcpy(b.data() + 1, name, std::strlen(name));
  StoreLe32(b.data() + 30, value);
  return b;
}

}  // namespace zel::test::sim
