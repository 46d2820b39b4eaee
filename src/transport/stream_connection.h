#pragma once
// A plain TCP stream to one peer for a line-oriented client that polls: a
// connect bounded by a time-out, a send of every byte bounded by a time-out,
// and a receive that never waits and takes only what has already arrived.
//
// Unlike CTcpPort it never reconnects by itself: a shell session that broke
// is over (a new connection is a new login), so the owner decides.
//
// Time-outs are real milliseconds (callers scale protocol values). Every
// failure leaves the platform error code and a text naming what failed.
// Used by one thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

namespace zel {

class CStreamConnection {
 public:
  // What a receive found.
  enum class ReceiveResult {
    kData,     // `received` bytes (at least one)
    kNothing,  // nothing has arrived (yet)
    kClosed,   // the peer closed its side; nothing more will come
    kFailed,   // the connection broke (error code set)
  };

  CStreamConnection() = default;
  ~CStreamConnection() { Close(); }
  CStreamConnection(const CStreamConnection&) = delete;
  CStreamConnection& operator=(const CStreamConnection&) = delete;

  // Closes any earlier connection, then connects to `ip`:`port` (dotted
  // quad), waiting at most `timeoutMs` for the peer to accept.
  bool Connect(const std::string& ip, std::uint16_t port, std::uint32_t timeoutMs);
  bool IsOpen() const { return m_pSocket != nullptr; }
  // Ends both directions and closes; nothing when not open.
  void Close();

  // Sends all `length` bytes, waiting for room at most `timeoutMs` in total.
  bool SendAll(const void* data, std::size_t length, std::uint32_t timeoutMs);
  // One receive of at most `capacity` bytes, without waiting.
  ReceiveResult Receive(void* buffer, std::size_t capacity, std::size_t& received);
  // Waits at most `timeoutMs` until a receive would find something (data, the
  // peer's close, an error). False on time-out or when not open.
  bool WaitReadable(std::uint32_t timeoutMs);

  int LastError() const { return m_nLastError; }
  const std::string& LastErrorText() const { return m_strLastError; }

 private:
  void SetError(int code, const std::string& what);

  std::unique_ptr<CSocket> m_pSocket;
  int m_nLastError = 0;
  std::string m_strLastError;
};

}  // namespace zel
