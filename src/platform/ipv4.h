#pragma once
// Dotted-decimal IPv4 addresses, first octet first.
#include <cstdint>
#include <string>

namespace zel {

// Exactly four decimal parts of 1 to 3 digits, each at most 255, nothing else
// (no blanks, signs, hex or shortened forms). `out` is written only on success.
bool ParseIpv4(const std::string& text, std::uint8_t out[4]);
// "%d.%d.%d.%d"
std::string FormatIpv4(const std::uint8_t address[4]);

}  // namespace zel
