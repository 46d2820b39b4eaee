#pragma once
// Small loopback peers for the port and adapter tests, written on plain POSIX
// calls so that they do not share code with the ports under test.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// An owned descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset();

 private:
  int m_fd = -1;
};

// A TCP listener on 127.0.0.1 with an ephemeral port.
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 8);
  std::uint16_t Port() const { return m_port; }
  // The next connection, waiting at most `timeoutMs`; invalid Fd on time-out.
  Fd Accept(int timeoutMs = 10000);
  int RawFd() const { return m_fd.Get(); }

 private:
  Fd m_fd;
  std::uint16_t m_port = 0;
};

// A UDP socket bound to 127.0.0.1 with an ephemeral port.
class LoopbackUdp {
 public:
  LoopbackUdp();
  std::uint16_t Port() const { return m_port; }
  int RawFd() const { return m_fd.Get(); }
  bool SendTo(const std::vector<std::uint8_t>& data, std::uint16_t port,
              const char* ip = "127.0.0.1");
  // One datagram, waiting at most `timeoutMs`; false on time-out. `fromPort` gets the sender.
  bool Receive(std::vector<std::uint8_t>& data, std::uint16_t& fromPort, int timeoutMs = 10000);

 private:
  Fd m_fd;
  std::uint16_t m_port = 0;
};

// A port number on 127.0.0.1 where nothing listens (bound, then released).
std::uint16_t UnusedTcpPort();

// Blocking helpers on a connected stream socket (bounded by `timeoutMs`).
bool SendAll(int fd, const void* data, std::size_t length);
bool SendAll(int fd, const std::vector<std::uint8_t>& data);
// Reads exactly `length` bytes; false on time-out, error or end of stream.
bool RecvExactly(int fd, std::vector<std::uint8_t>& out, std::size_t length,
                 int timeoutMs = 10000);
// Receives until the bytes hold `text`, the stream ends or `timeoutMs` passes
// without data; everything received.
std::string RecvUntil(int fd, const std::string& text, int timeoutMs = 10000);
// True when the peer has closed (recv returns 0) within `timeoutMs`.
bool WaitForClose(int fd, int timeoutMs = 10000);
// Closes with a reset instead of a normal shutdown.
void ResetConnection(Fd& fd);

}  // namespace zel::test
