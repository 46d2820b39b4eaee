#pragma once
// Bytes as hex text: one-line readable forms of packets for logs and traces,
// hex literals for fixtures, and the digits themselves.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// The upper-case digit of a value 0..15.
char HexDigit(unsigned value);
// The value of a hex digit (either case), -1 for any other character.
int HexDigitValue(char c);

// "7E 0A 22 5F 7E": upper-case hex bytes separated by spaces. When `length`
// exceeds `maxBytes`, only the first `maxBytes` are shown followed by
// " ... (N bytes)" with the full length, so a log line stays short.
std::string HexPreview(const std::uint8_t* data, std::size_t length, std::size_t maxBytes = 64);
inline std::string HexPreview(const std::vector<std::uint8_t>& bytes, std::size_t maxBytes = 64) {
  return HexPreview(bytes.data(), bytes.size(), maxBytes);
}

// Parses hex digit pairs, ignoring spaces, tabs, line breaks, ':' and '-' between
// bytes ("7E 0A 22", "7e0a22", "00-1A-2B"). False (and `out` cleared) on any
// other character or an odd digit count. Meant for fixtures and recorded traces.
bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out);
// ParseHex for literals in fixtures and tests: the bytes, or empty when malformed.
std::vector<std::uint8_t> HexBytes(std::string_view text);

}  // namespace zel
