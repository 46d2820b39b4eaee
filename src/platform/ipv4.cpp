#include "platform/ipv4.h"

#include <cstdio>

namespace zel {

bool ParseIpv4(const std::string& text, std::uint8_t out[4]) {
  std::uint8_t octets[4];
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    octets[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return false;
  for (int i = 0; i < 4; ++i) out[i] = octets[i];
  return true;
}

std::string FormatIpv4(const std::uint8_t address[4]) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%d.%d.%d.%d", address[0], address[1], address[2],
                address[3]);
  return buffer;
}

}  // namespace zel
