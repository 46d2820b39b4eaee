#pragma once
// TCP listeners of one port, one per terminal address, following the addresses
// as they change. A connection to an address where no terminal listens is
// refused by the system, as on a real line; a wildcard socket bound to the port
// (never listening) holds the port number for the simulator.
//
// The device port and a later Telnet port each get a set.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "event_loop.h"
#include "platform/socket.h"

namespace zel::termsim {

class CTcpListenerSet {
 public:
  using AcceptHandler = std::function<void(int fd, std::uint32_t localAddress, const SocketAddress& peer)>;

  CTcpListenerSet(CEventLoop& loop, AcceptHandler onAccept);
  ~CTcpListenerSet();
  CTcpListenerSet(const CTcpListenerSet&) = delete;
  CTcpListenerSet& operator=(const CTcpListenerSet&) = delete;

  // Holds `requested` (0: a free port) for TCP and, when `udpFd` is given, binds a
  // UDP socket on 0.0.0.0 to the same number (retrying when port 0 picked a number
  // taken for UDP). The UDP socket is handed to the caller.
  bool Reserve(std::uint16_t requested, int* udpFd, std::string& error);
  std::uint16_t Port() const { return m_port; }

  // Listens on exactly these addresses (host order); problems are described.
  void Sync(const std::set<std::uint32_t>& addresses, std::string& problems);
  std::size_t ListenerCount() const { return m_listeners.size(); }

 private:
  void OnAcceptable(int fd, std::uint32_t address);

  CEventLoop& m_loop;
  AcceptHandler m_onAccept;
  int m_reserveFd = -1;
  std::uint16_t m_port = 0;
  std::map<std::uint32_t, int> m_listeners;
};

}  // namespace zel::termsim
