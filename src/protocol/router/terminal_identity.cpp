/*
 * Formats MAC addresses as upper-case, dash-separated text, parses them back from dash or colon
 * form, and gives the identity's text forms.
 */
#include "protocol/router/terminal_identity.h"

#include <cstdio>

#include "platform/ipv4.h"

namespace zel {

std::string FormatMac(const MacAddress& mac) {
  char buffer[18];
  // Seventeen characters plus the NUL fill the 18-byte buffer exactly, so the output is never cut.
  std::snprintf(buffer, sizeof(buffer), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  return buffer;
}

bool ParseMac(const std::string& text, MacAddress& out) {
  // Only the full 17-character form is accepted; a short form such as "0-1-2-3-4-5" fails.
  if (text.size() != 17) return false;
  const char separator = text[2];
  // The separator found at index 2 must also appear at 5, 8, 11 and 14, so mixed separators fail.
  if (separator != '-' && separator != ':') return false;
  MacAddress mac{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0 && text[3 * i - 1] != separator) return false;
    unsigned value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[3 * i + k];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return false;
      // Two hex digits make one byte: "4F" gives 4*16+15 = 79.
      value = value * 16 + digit;
    }
    mac[i] = static_cast<std::uint8_t>(value);
  }
  out = mac;
  return true;
}

std::string TerminalIdentity::MacText() const { return FormatMac(mac); }
std::string TerminalIdentity::IpText() const { return FormatIpv4(ip); }

}  // namespace zel
