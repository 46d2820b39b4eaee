/*
 * Converts between bytes and hex text. HexDigit and HexDigitValue map single digits, and
 * HexPreview builds a spaced upper-case line for logs. ParseHex reads digit pairs back into bytes,
 * and HexBytes wraps it, turning failure into an empty vector.
 */
#include "platform/hex_dump.h"

#include <algorithm>

namespace zel {
namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':' || c == '-';
}

}  // namespace

// Only the low four bits count, so a full byte gives its low digit; callers pass data[i] >> 4 for
// the high one.
char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexPreview(const std::uint8_t* data, std::size_t length, std::size_t maxBytes) {
  const std::size_t shown = std::min(length, maxBytes);
  std::string text;
  text.reserve(shown * 3 + 24);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text.push_back(' ');
    text.push_back(HexDigit(data[i] >> 4));
    text.push_back(HexDigit(data[i]));
  }
  if (shown < length) {
    // When nothing is shown the suffix has no leading blank, e.g. 5 bytes with maxBytes 0 gives
    // "... (5 bytes)".
    text += shown > 0 ? " ... (" : "... (";
    text += std::to_string(length);
    text += " bytes)";
  }
  return text;
}

bool ParseHex(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  int high = -1;  // first digit of a pending byte
  for (char c : text) {
    // Separators are skipped only between bytes; one after a high digit reaches HexDigitValue,
    // which rejects it, so "7 E" fails.
    if (IsSeparator(c) && high < 0) continue;
    const int value = HexDigitValue(c);
    if (value < 0) {  // bad character, or a separator splitting a byte
      out.clear();
      return false;
    }
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  if (high >= 0) {
    out.clear();
    return false;
  }
  return true;
}

std::vector<std::uint8_t> HexBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  ParseHex(text, bytes);
  return bytes;
}

}  // namespace zel
