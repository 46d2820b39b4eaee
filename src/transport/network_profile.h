#pragma once
// The fixed addresses and ports of the terminal's protocols. Read from the
// application settings file, section "Network", each key overridden by the
// environment variable of the same name prefixed "ZEL_" (ZEL_DEVICE_PORT, ...).
//
// An empty environment variable counts as unset, except ZEL_ARP_FLUSH_COMMAND:
// set and empty, it means "do not flush" (so does an empty ARP_FLUSH_COMMAND in
// the file). Addresses must be dotted IPv4 and ports 1..65535; an invalid value
// is replaced by the default and reported once on stderr.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipv4.h"

namespace zel {

struct NetworkProfile {
  Ipv4Address defaultRouterIp{192, 168, 1, 1};        // DEFAULT_ROUTER_IP
  Ipv4Address defaultBroadcast{192, 168, 1, 255};     // DEFAULT_BROADCAST
  Ipv4Address limitedBroadcast{255, 255, 255, 255};   // LIMITED_BROADCAST
  std::uint16_t devicePort = 1280;                 // DEVICE_PORT: UDP control and TCP diagnostics
  std::uint16_t telnetPort = 23;                   // TELNET_PORT
  std::string arpFlushCommand = "ip neigh flush all";  // ARP_FLUSH_COMMAND; empty: skip
};

// The profile in force (loaded once; ReloadNetworkProfile re-reads settings and environment).
// Thread-safe. A reference obtained before a reload stays valid (and unchanged).
const NetworkProfile& GetNetworkProfile();
void ReloadNetworkProfile();

// Reads the profile now, without caching or reporting; each invalid value is
// described in `problems` (when given) and replaced by its default.
NetworkProfile LoadNetworkProfile(std::vector<std::string>* problems = nullptr);

// The settings section and environment prefix.
inline constexpr const char* NETWORK_SECTION = "Network";
inline constexpr const char* NETWORK_ENV_PREFIX = "ZEL_";

}  // namespace zel
