#pragma once
// Thin POSIX socket layer for the network ports: non-blocking IPv4 sockets,
// waits bounded by a time-out in real milliseconds over {socket, wake fds},
// connect with a time-out, and an eventfd-based event another thread can
// signal to end such a wait.
//
// Every function reports failure by its result and leaves the platform error
// code (errno) in `err`; nothing throws.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ipv4.h"

namespace zel {

// A wait time-out meaning "until data, an error or a wake".
inline constexpr std::uint32_t kInfiniteMs = 0xFFFFFFFFu;

// Real milliseconds left of `timeoutMs` since the tick `startMs` (TickMs);
// kInfiniteMs stays infinite.
std::uint32_t RemainingMs(std::uint32_t timeoutMs, std::uint64_t startMs);

struct SocketAddress {
  std::uint32_t ip = 0;    // host order (see platform/ipv4.h)
  std::uint16_t port = 0;  // host order
};

// The socket layer works: a UDP socket can be made (and is closed again). 0,
// or the errno value that says why not.
int CheckSocketLayer();

// The system's text for an errno value, or "Unknow Error Code: %d\n" when the
// system has none.
std::string GetErrorText(int code);

// --- A manual-reset event over an eventfd -----------------------------------

class CWakeEvent {
 public:
  CWakeEvent();
  ~CWakeEvent();
  CWakeEvent(const CWakeEvent&) = delete;
  CWakeEvent& operator=(const CWakeEvent&) = delete;

  bool IsValid() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }  // readable while signalled
  void Signal();
  void Reset();
  bool IsSignalled() const;  // one poll with time-out 0

 private:
  int m_fd = -1;
};

// --- Sockets ----------------------------------------------------------------

enum class SocketKind { kTcp, kUdp };

// Outcome of a bounded wait.
enum class WaitResult {
  kReady,    // the socket has the requested readiness (or an error/hang-up to collect)
  kWoken,    // one of the wake fds became readable first
  kTimeout,  // the time-out passed
  kFailed,   // poll itself failed (err holds errno)
};

// Waits until `fd` is ready for `events` (POLLIN/POLLOUT), a wake fd (-1 =
// none) is readable, or `timeoutMs` (kInfiniteMs: no limit) has passed. When
// the socket and a wake fd are ready together the socket wins, so data that
// has arrived is not lost to a concurrent wake. Retries on EINTR with the
// remaining time.
WaitResult WaitFd(int fd, short events, int wakeFd1, int wakeFd2, std::uint32_t timeoutMs,
                  int& err);

// Waits for a wake fd only (a pause that a wake ends early). True when woken.
bool WaitWake(int wakeFd1, int wakeFd2, std::uint32_t timeoutMs);

// An owned socket descriptor; closing it is deferred to destruction so that a
// thread still polling it never sees the descriptor number reused.
class CSocket {
 public:
  CSocket() = default;
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Creates a non-blocking, close-on-exec socket.
  bool Create(SocketKind kind, int& err);
  bool IsValid() const { return m_fd >= 0; }
  int Fd() const { return m_fd; }

  // Connects, waiting at most `timeoutMs` (ETIMEDOUT) or until a wake fd is
  // readable (ECANCELED); the wake fds are not consumed.
  bool Connect(const SocketAddress& peer, std::uint32_t timeoutMs, int wakeFd1, int wakeFd2,
               int& err);
  bool Bind(const SocketAddress& local, int& err);
  bool SetBroadcast(bool enable, int& err);
  // Sends each write at once instead of holding small segments back (TCP).
  bool SetNoDelay(int& err);
  // Asks for a receive buffer of `bytes` (beyond the system's cap when the
  // process may); best effort, the size granted is whatever the system allows.
  void GrowReceiveBuffer(int bytes);
  bool BroadcastEnabled() const;
  bool LocalAddress(SocketAddress& local, int& err) const;
  // Makes the next close send a reset instead of a normal shutdown (tests).
  bool SetLingerReset(int& err);
  // Ends both directions; a thread blocked in a wait on this socket wakes up.
  void Shutdown();

  // One non-blocking call each; -1 with err = EAGAIN when it would block.
  // send never raises SIGPIPE.
  long Send(const void* data, std::size_t length, int& err);
  long Recv(void* buffer, std::size_t capacity, int& err);
  long SendTo(const void* data, std::size_t length, const SocketAddress& to, int& err);
  // Datagram receive; a datagram longer than `capacity` fails with EMSGSIZE.
  long RecvFrom(void* buffer, std::size_t capacity, SocketAddress& from, int& err);

 private:
  int m_fd = -1;
};

// --- Datagrams with their destination (a service on the wildcard address) ---------

// Asks the system to tell the destination address of each datagram received
// on `fd` (IP_PKTINFO).
bool EnableDestinationInfo(int fd, int& err);

struct DatagramInfo {
  SocketAddress from;
  std::uint32_t to = 0;      // host order; 0 when the system did not say
  bool truncated = false;    // longer than the buffer: the rest was dropped
};

// One datagram on `fd` (recvmsg with `flags`); the bytes received, -1 with
// `err` set on failure.
long ReceiveDatagram(int fd, void* buffer, std::size_t capacity, int flags, DatagramInfo& info, int& err);
// One datagram to `to` sent from the local address `source` (host order; 0:
// whatever the system picks), so a service bound to the wildcard address
// answers from the address it was asked on; when the system refuses that
// source (an address that is not local), from the socket's own address
// instead. The bytes sent, -1 with `err` set when neither send worked.
long SendDatagramFrom(int fd, const void* data, std::size_t length, const SocketAddress& to,
                      std::uint32_t source, int flags, int& err);

}  // namespace zel
