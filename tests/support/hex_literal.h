#pragma once
// Byte literals for tests, written in hex: "7E 0A 22" (the syntax of ParseHex).
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/hex_dump.h"

namespace zel::test {

// The bytes of `text`. A malformed literal fails the running test (and gives no
// bytes) rather than passing an empty buffer on as data.
inline std::vector<std::uint8_t> Hex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ParseHex(text, bytes)) << "malformed hex literal: " << text;
  return bytes;
}

}  // namespace zel::test
