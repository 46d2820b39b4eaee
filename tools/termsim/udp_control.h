#pragma once
// The routers' UDP control service on the device port. One socket bound to
// 0.0.0.0 receives every datagram; the destination address (IP_PKTINFO) says
// which terminals it is for:
//  - a broadcast (the profile's broadcast addresses or any x.y.z.255) reaches
//    every terminal, as on a real segment;
//  - a unicast reaches the terminals at that address (several answer while they
//    share the default address, before addresses are assigned).
// Each terminal answers from its own address (IP_PKTINFO source) to the
// requester only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "protocol/router/router_control_msg.h"
#include "sim_context.h"

namespace zel::termsim {

class CUdpControlService {
 public:
  // `fd` is a bound UDP socket (not owned).
  CUdpControlService(CSimContext& ctx, int fd, std::vector<std::uint32_t> broadcasts);

  bool Start(std::string& error);

 private:
  void OnReadable();
  void OnDatagram(const std::uint8_t* data, std::size_t length, const SocketAddress& from,
                  std::uint32_t destination);
  // Applies one request to one terminal; true with `reply` filled when it answers.
  bool Apply(CSimTerminal& t, const RouterControlMsg& request, RouterControlMsg& reply,
             std::uint32_t& deviceMs);
  void Answer(CSimTerminal& t, const RouterControlMsg& reply, const SocketAddress& to,
              std::uint32_t deviceMs);
  void SendNow(std::uint32_t source, const SocketAddress& to, const std::vector<std::uint8_t>& bytes);
  bool IsBroadcast(std::uint32_t destination) const;

  CSimContext& m_ctx;
  int m_fd;
  std::vector<std::uint32_t> m_broadcasts;
};

}  // namespace zel::termsim
