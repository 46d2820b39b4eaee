#pragma once
// The fixed addresses and ports of the terminal's protocols. Read from the
// application settings file, section "Network", each key overridden by the
// environment variable of the same name prefixed "ZEL_" (ZEL_DEVICE_PORT, ...).
#include <cstdint>
#include <string>

namespace zel {

struct NetworkProfile {
  std::string defaultRouterIp = "192.168.1.1";     // DEFAULT_ROUTER_IP
  std::string defaultBroadcast = "192.168.1.255";  // DEFAULT_BROADCAST
  std::string limitedBroadcast = "255.255.255.255";  // LIMITED_BROADCAST
  std::uint16_t devicePort = 1280;                 // DEVICE_PORT: UDP control and TCP diagnostics
  std::uint16_t telnetPort = 23;                   // TELNET_PORT
  std::string arpFlushCommand = "ip neigh flush all";  // ARP_FLUSH_COMMAND; empty: skip
};

// The profile in force (loaded once; ReloadNetworkProfile re-reads settings and environment).
const NetworkProfile& GetNetworkProfile();
void ReloadNetworkProfile();

}  // namespace zel
