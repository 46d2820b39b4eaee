#pragma once
// TCP port: a connected stream socket with timed send-all and receive-some,
// a purge that ends a blocked read from another thread, and a reconnect after
// the connection is reset. Time-outs are real milliseconds (see net_port.h).
#include <atomic>
#include <mutex>

#include "transport/net_port.h"

namespace zel {

class CTcpPort : public INetPort {
 public:
  // Connect time-out used unless SetConnectTimeout() sets one (scaled).
  static constexpr std::uint32_t kDefaultConnectTimeoutMs = 10000;
  // Pause after a reconnect and after the peer closed the connection (scaled).
  static constexpr std::uint32_t kReconnectPauseMs = 100;
  static constexpr std::uint32_t kPeerClosedPauseMs = 1500;

  CTcpPort();
  ~CTcpPort() override;

  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs) override;
  bool Read(void* buffer, std::size_t capacity, std::size_t& received,
            std::uint32_t timeoutMs) override;
  bool Close() override;
  // Fails (EINVAL) for a malformed address and for 255.255.255.255.
  bool SetAddress(const std::string& ip, std::uint16_t port) override;
  bool Open() override;
  int GetType() const override { return PORT_TYPE_TCP; }
  bool Purge() override;
  void ResetPurge() override;
  void SetConnectTimeout(std::uint32_t timeoutMs) override { m_nConnectTimeoutMs = timeoutMs; }

  SocketAddress Peer() const { return m_addrPeer; }

 private:
  std::uint32_t ConnectTimeout() const;
  // Closes and connects anew; the connect wait also ends when a wake fd fires.
  bool OpenLocked(int wakeFd1, int wakeFd2);
  // Replaces `broken` with a new connection unless another thread already did
  // (or Close() ran since); true when the port is connected afterwards.
  bool Reconnect(const CSocket* broken, int wakeFd1, int wakeFd2);
  bool ConsumePurge();

  std::mutex m_mxOpen;  // serialises Open, Close and the reconnects
  CWakeEvent m_PurgeEvent;
  std::mutex m_mxPurge;
  std::atomic<bool> m_bPurgePending{false};
  std::atomic<std::uint32_t> m_nConnectTimeoutMs{0};
  // The last receive filled the caller's buffer: try the next one before polling.
  std::atomic<bool> m_bMoreLikely{false};
};

}  // namespace zel
