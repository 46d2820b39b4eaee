#pragma once
// One terminal on the LAN as the router control link reports it: the router's
// MAC address (transmission order) followed by its IPv4 address (first octet
// first), 10 bytes, exactly as both appear in control messages.
#include <array>
#include <cstdint>
#include <string>

#include "platform/ipv4.h"

namespace zel {

using MacAddress = std::array<std::uint8_t, 6>;

struct TerminalIdentity {
  MacAddress mac{};
  Ipv4Address ip{};

  std::string MacText() const;  // "%02X-%02X-%02X-%02X-%02X-%02X"
  std::string IpText() const;   // "%d.%d.%d.%d"
  bool operator==(const TerminalIdentity&) const = default;
};
static_assert(sizeof(TerminalIdentity) == 10, "MAC then IPv4, no padding");

// The all-zero MAC: "any device" in a search, "no device" in a reply.
inline bool IsEmptyMac(const MacAddress& mac) {
  for (std::uint8_t b : mac) {
    if (b != 0) return false;
  }
  return true;
}

std::string FormatMac(const MacAddress& mac);
// "00-11-22-33-44-55" or "00:11:22:33:44:55" (hex digits either case). `out`
// is written only on success.
bool ParseMac(const std::string& text, MacAddress& out);

}  // namespace zel
