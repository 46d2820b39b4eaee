/*
 * Turns arbitrary bytes into one printable line, each byte written as itself, as a two-character
 * escape, or as \x plus two hex digits.
 */
#include "platform/escape.h"

#include "platform/hex_dump.h"

namespace zel {

std::string EscapeForPrinting(std::string_view bytes) {
  std::string out;
  // Only a lower bound, since every escaped byte grows the output by one to three characters.
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Taken unsigned so bytes from 0x80 up compare as large values and reach the hex case.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          out.push_back(c);
        } else {
          out += "\\x";
          out.push_back(HexDigit(byte >> 4));
          out.push_back(HexDigit(byte));
        }
    }
  }
  return out;
}

std::string QuoteForPrinting(std::string_view bytes) { return "\"" + EscapeForPrinting(bytes) + "\""; }

}  // namespace zel
