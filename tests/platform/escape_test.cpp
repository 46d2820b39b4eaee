/*
 * Checks that EscapeForPrinting keeps bytes on one printable line, using letter escapes,
 * backslashed quotes and backslashes, and upper-case \xHH for other bytes. QuoteForPrinting is
 * checked to wrap that same text in double quotes.
 */
#include "platform/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace zel {
namespace {

TEST(Escape, EveryByteStaysVisibleOnOneLine) {
  struct Case {
    std::string bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"R740 1.2.3", "R740 1.2.3"},
      {"AT^SN\r\n", "AT^SN\\r\\n"},
      {"a\tb", "a\\tb"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {std::string("B\xFF\x01", 3), "B\\xFF\\x01"},
      {std::string("\0\x7F", 2), "\\x00\\x7F"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapeForPrinting(c.bytes), c.shown);
    EXPECT_EQ(QuoteForPrinting(c.bytes), std::string("\"") + c.shown + "\"");
  }
}

}  // namespace
}  // namespace zel
