#pragma once
// UDP port: datagrams to one configured peer (or any address with WriteTo),
// reads of one datagram bounded by a time-out. Time-outs are real
// milliseconds (see net_port.h). Broadcast permission is switched on when the
// peer's last octet is 255 (and by WriteTo for such a target).
#include <mutex>

#include "transport/net_port.h"

namespace zel {

class CUdpPort : public INetPort {
 public:
  CUdpPort();
  ~CUdpPort() override;

  bool Write(const void* data, std::size_t length, std::uint32_t timeoutMs) override;
  bool Read(void* buffer, std::size_t capacity, std::size_t& received,
            std::uint32_t timeoutMs) override;
  bool Close() override;
  // Accepts any dotted quad, 255.255.255.255 included; EINVAL otherwise.
  bool SetAddress(const std::string& ip, std::uint16_t port) override;
  bool Open() override;
  int GetType() const override { return PORT_TYPE_UDP; }

  // The peer as an address already parsed (no text on the way).
  void SetPeer(const SocketAddress& peer) { m_addrPeer = peer; }
  // One datagram to `to`, whatever the configured peer.
  bool WriteTo(const void* data, std::size_t length, const SocketAddress& to,
               std::uint32_t timeoutMs);
  // One datagram and its sender.
  bool ReadFrom(void* buffer, std::size_t capacity, std::size_t& received, SocketAddress& from,
                std::uint32_t timeoutMs);

  // Local address to bind at Open ("" = any address; port 0 = ephemeral).
  // Without it the system binds on the first send. Call before Open.
  bool SetLocalAddress(const std::string& ip, std::uint16_t port);
  bool LocalAddress(SocketAddress& local) const;
  bool BroadcastEnabled() const;
  SocketAddress Peer() const { return m_addrPeer; }

 private:
  bool SendDatagram(const void* data, std::size_t length, const SocketAddress& to,
                    std::uint32_t timeoutMs);

  std::mutex m_mxOpen;
  bool m_bBindLocal = false;
  SocketAddress m_addrLocal;
};

}  // namespace zel
