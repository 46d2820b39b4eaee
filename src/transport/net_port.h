#pragma once
// A network port: one IPv4 endpoint reached over TCP or UDP with blocking
// operations, each bounded by its own time-out.
//
// Time-outs are REAL milliseconds: callers scale the protocol's time-outs
// with ScaleTimeout() before passing them. kInfiniteMs waits until data, an
// error, Purge() or Cancel(). The ports' own fixed waits (the pause after a
// reconnect, the pause after the peer closed, the default connect time-out)
// are scaled inside the ports.
//
// Threading: one thread writes and one thread reads a port at the same time
// (the adapter's receive thread reads while the worker writes). Purge(),
// Cancel(), Close() and the accessors may be called from any thread. Open()
// and the automatic reconnect after a reset are serialised: a connection that
// broke is replaced once, whichever thread saw the break first; an operation
// blocked on a socket that another thread replaced or closed wakes up and
// fails instead of waiting on a dead socket.
//
// Errors: every failure records the platform error code (errno) and a text;
// every successful Write or Read clears both. The texts name the exit taken.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/socket.h"

namespace zel {

inline constexpr int PORT_TYPE_UDP = 1;
inline constexpr int PORT_TYPE_TCP = 2;

// Counters of a port's work; the system-call counts cover send, recv and
// poll on the data socket (the benchmark reads them per frame).
struct PortStats {
  std::uint64_t writeCalls = 0;  // Write operations
  std::uint64_t readCalls = 0;   // Read operations
  std::uint64_t sendCalls = 0;   // send/sendto system calls
  std::uint64_t recvCalls = 0;   // recv/recvfrom system calls
  std::uint64_t pollCalls = 0;   // poll system calls
  std::uint64_t bytesSent = 0;
  std::uint64_t bytesReceived = 0;
  std::uint64_t reconnects = 0;  // automatic reconnects after a reset
  std::uint64_t SystemCalls() const { return sendCalls + recvCalls + pollCalls; }
};

class INetPort {
 public:
  INetPort();
  virtual ~INetPort();
  INetPort(const INetPort&) = delete;
  INetPort& operator=(const INetPort&) = delete;

  // Sends all `length` bytes (TCP) or one datagram (UDP) within `timeoutMs`.
  virtual bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs) = 0;
  // TCP: whatever the first receive delivers, 1..capacity bytes.
  // UDP: one datagram of 1..capacity bytes (a longer one fails, EMSGSIZE).
  virtual bool Read(void* buffer, std::size_t capacity, std::size_t& received,
                    std::uint32_t timeoutMs) = 0;
  virtual bool Close() = 0;
  // Dotted-quad address and port of the peer; neither opens nor closes.
  virtual bool SetAddress(const std::string& ip, std::uint16_t port) = 0;
  // Closes first, then creates the socket (TCP: and connects, bounded by the
  // connect time-out).
  virtual bool Open() = 0;
  virtual int GetType() const = 0;
  // Ends a blocked Read, or the next Read when none is blocked (TCP only;
  // a no-op that returns true for UDP).
  virtual bool Purge() { return true; }
  // Forgets a purge that no Read consumed (after the reader stopped).
  virtual void ResetPurge() {}
  // TCP connect time-out in real ms; 0 restores the default. UDP ignores it.
  virtual void SetConnectTimeout(std::uint32_t timeoutMs) {}

  // Ends a Read in progress on another thread now; unlike Purge it has no
  // effect on a later Read. Returns true.
  bool Cancel();
  bool IsOpen() const;

  // The last error of any operation (code 0 and empty text after a success).
  int LastError() const;
  std::string LastErrorText() const;
  // The last Write's outcome only, so a writer reads its own failure even
  // when the reader thread has recorded something since.
  int LastWriteError() const;
  std::string LastWriteErrorText() const;

  PortStats Stats() const;
  void ResetStats();

 protected:
  // The current socket; a user keeps its reference for the whole operation,
  // so a concurrent replace never closes a descriptor still being polled.
  std::shared_ptr<CSocket> CurrentSocket() const;
  // Installs `socket` (may be null) and shuts the previous one down, which
  // wakes any thread still waiting on it.
  void ReplaceSocket(std::shared_ptr<CSocket> socket);
  bool IsCurrent(const CSocket* socket) const;

  void SetError(int code, const char* text);
  void SetWriteError(int code, const char* text);
  void ClearError();
  void ClearWriteError();

  // Brackets a Read so that Cancel() can end it; CancelFd() goes into its waits.
  class CReadScope {
   public:
    explicit CReadScope(INetPort& port);
    ~CReadScope();
    CReadScope(const CReadScope&) = delete;
    CReadScope& operator=(const CReadScope&) = delete;

   private:
    INetPort& m_port;
  };
  int CancelFd() const { return m_CancelEvent.Fd(); }
  // True (and the cancel consumed) when Cancel() woke the current Read.
  bool ConsumeCancel();

  // Counters.
  std::atomic<std::uint64_t> m_nWriteCalls{0}, m_nReadCalls{0}, m_nSendCalls{0},
      m_nRecvCalls{0}, m_nPollCalls{0}, m_nBytesSent{0}, m_nBytesReceived{0}, m_nReconnects{0};

  SocketAddress m_addrPeer;  // set by SetAddress; read by the owner's thread

 private:
  mutable std::mutex m_mxSocket;
  std::shared_ptr<CSocket> m_hSocket;

  mutable std::mutex m_mxError;
  int m_nLastError = 0;
  std::string m_strLastError;
  int m_nLastWriteError = 0;
  std::string m_strLastWriteError;

  std::mutex m_mxCancel;
  CWakeEvent m_CancelEvent;
  bool m_bReading = false;
  bool m_bCancelPending = false;
};

// Creates an unopened port of the kind (PORT_TYPE_UDP or PORT_TYPE_TCP);
// null for any other kind.
std::unique_ptr<INetPort> MakeNetPort(int portType);

// True for the errors that mean the TCP connection was broken by the peer or
// the network (the port reconnects after them).
bool IsConnectionInterrupted(int err);

}  // namespace zel
