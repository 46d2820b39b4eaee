/*
 * Parses and prints dotted IPv4 text as four octets, first octet first. It converts that array to
 * and from a host-order integer by putting the first octet in the top byte, and the Host variants
 * chain these two steps.
 */
#include "platform/ipv4.h"

#include <cstdio>

namespace zel {

bool ParseIpv4(std::string_view text, Ipv4Address& out) {
  Ipv4Address octets{};
  std::size_t pos = 0;
  for (std::size_t part = 0; part < octets.size(); ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // At most four digits are read, enough to notice a fourth (rejected below as digits > 3) while
    // value cannot grow past 9999.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    octets[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return false;
  out = octets;
  return true;
}

std::string FormatIpv4(const Ipv4Address& address) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
  return buffer;
}

std::uint32_t Ipv4ToHostOrder(const Ipv4Address& address) {
  return (std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) | (std::uint32_t{address[2]} << 8) |
         address[3];
}

Ipv4Address Ipv4FromHostOrder(std::uint32_t hostOrder) {
  return {static_cast<std::uint8_t>(hostOrder >> 24), static_cast<std::uint8_t>(hostOrder >> 16),
          static_cast<std::uint8_t>(hostOrder >> 8), static_cast<std::uint8_t>(hostOrder)};
}

bool ParseIpv4Host(std::string_view text, std::uint32_t& hostOrder) {
  Ipv4Address address{};
  if (!ParseIpv4(text, address)) return false;
  hostOrder = Ipv4ToHostOrder(address);
  return true;
}

std::string FormatIpv4Host(std::uint32_t hostOrder) { return FormatIpv4(Ipv4FromHostOrder(hostOrder)); }

Ipv4Address SubnetBroadcast(const Ipv4Address& address) { return {address[0], address[1], address[2], 255}; }

}  // namespace zel
