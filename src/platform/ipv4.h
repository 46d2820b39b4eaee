#pragma once
// IPv4 addresses, one type for all of them: four octets, first octet first, the
// order of dotted text and of every wire format here. The socket layer's
// host-order integer is derived from it, never from text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

using Ipv4Address = std::array<std::uint8_t, 4>;

// Exactly four decimal parts of 1 to 3 digits, each at most 255, nothing else
// (no blanks, signs, hex or shortened forms). `out` is written only on success.
bool ParseIpv4(std::string_view text, Ipv4Address& out);
// "%d.%d.%d.%d"
std::string FormatIpv4(const Ipv4Address& address);

// The address as a host-order integer (127.0.0.1 == 0x7F000001), the form the
// socket layer keeps, and back.
std::uint32_t Ipv4ToHostOrder(const Ipv4Address& address);
Ipv4Address Ipv4FromHostOrder(std::uint32_t hostOrder);
// Dotted text straight to and from that integer.
bool ParseIpv4Host(std::string_view text, std::uint32_t& hostOrder);
std::string FormatIpv4Host(std::uint32_t hostOrder);

// The broadcast address of the /24 an address lies in (a.b.c.255).
Ipv4Address SubnetBroadcast(const Ipv4Address& address);
// 255.255.255.255
inline constexpr Ipv4Address kLimitedBroadcast{255, 255, 255, 255};

}  // namespace zel
