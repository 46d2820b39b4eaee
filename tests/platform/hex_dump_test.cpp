/*
 * Tests HexPreview, which prints upper-case hex pairs separated by spaces and cuts after a limit
 * with the total length appended. Also tests ParseHex and HexBytes, which read hex back with
 * optional separators.
 */
#include "platform/hex_dump.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(HexPreview, FormatsAndTruncatesWithTotalLength) {
  const std::vector<std::uint8_t> bytes = {0x7E, 0x0A, 0x22, 0x5F, 0x7E};
  EXPECT_EQ(HexPreview(bytes), "7E 0A 22 5F 7E");
  EXPECT_EQ(HexPreview(bytes, 5), "7E 0A 22 5F 7E");
  // A limit of 2 shows two bytes and then the total; a limit of 0 leaves only the suffix.
  EXPECT_EQ(HexPreview(bytes, 2), "7E 0A ... (5 bytes)");
  EXPECT_EQ(HexPreview(bytes, 0), "... (5 bytes)");
  EXPECT_EQ(HexPreview(nullptr, 0), "");
}

TEST(ParseHex, AcceptsCommonSeparatorsAndRejectsMalformedText) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"7E 0a 22", true, {0x7E, 0x0A, 0x22}},
      {"7e0A22", true, {0x7E, 0x0A, 0x22}},
      {"00-1A-2B:3c\r\n", true, {0x00, 0x1A, 0x2B, 0x3C}},
      {"", true, {}},
      {"7", false, {}},
      {"7 E", false, {}},
      {"7G", false, {}},
      {"0x7E", false, {}},
  };
  for (const auto& c : cases) {
    // The output starts non-empty, so the test shows that ParseHex replaces the contents and
    // leaves them empty when it fails.
    std::vector<std::uint8_t> out = {0x55};
    EXPECT_EQ(ParseHex(c.text, out), c.ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
    // HexBytes gives the same bytes as ParseHex and an empty vector for malformed text.
    EXPECT_EQ(HexBytes(c.text), c.bytes) << c.text;
  }
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> back;
  // Every byte value goes through a preview whose limit equals the length, so no suffix is added
  // and the text parses back to the same bytes.
  ASSERT_TRUE(ParseHex(HexPreview(all, 256), back));
  EXPECT_EQ(back, all);
}

}  // namespace
}  // namespace zel
