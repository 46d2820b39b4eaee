/*
 * Tests IPv4 text and number forms. ParseIpv4 accepts only four decimal groups of 0 to 255, each
 * one to three digits long, with no signs, blanks, hex or trailing dot, and it leaves its output
 * untouched on failure. Host order puts the first octet in the top byte. The parse and format
 * helpers for host-order numbers round-trip with it.
 */
#include "platform/ipv4.h"

#include <gtest/gtest.h>

namespace zel {
namespace {

TEST(Ipv4, ParsesOnlyPlainDottedDecimal) {
  struct Case {
    const char* text;
    bool ok;
    Ipv4Address octets;
  };
  const Case cases[] = {
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"127.000.01.9", true, {127, 0, 1, 9}},  // leading zeros are decimal, not octal
      {"256.0.0.1", false, {}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1..2.3", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"1.2.3.4\n", false, {}},
      {"1.2.3.-4", false, {}},
      {"+1.2.3.4", false, {}},
      {"0x7f.0.0.1", false, {}},
      {"1234.1.1.1", false, {}},
      {"0001.1.1.1", false, {}},
      {"a.b.c.d", false, {}},
      {"", false, {}},
      {"127.0.0.1.", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Prefilled with 9s to show that a failed parse leaves the output as it was.
    Ipv4Address out{9, 9, 9, 9};
    ASSERT_EQ(ParseIpv4(c.text, out), c.ok);
    EXPECT_EQ(out, (c.ok ? c.octets : Ipv4Address{9, 9, 9, 9}));
  }
  const Ipv4Address address{127, 0, 10, 255};
  EXPECT_EQ(FormatIpv4(address), "127.0.10.255");
}

TEST(Ipv4, HostOrderAndSubnetForms) {
  const Ipv4Address loopback{127, 0, 0, 1};
  EXPECT_EQ(Ipv4ToHostOrder(loopback), 0x7F000001u);
  EXPECT_EQ(Ipv4FromHostOrder(0x7F000001u), loopback);
  EXPECT_EQ(Ipv4FromHostOrder(Ipv4ToHostOrder(Ipv4Address{1, 2, 3, 4})), (Ipv4Address{1, 2, 3, 4}));
  std::uint32_t host = 0;
  ASSERT_TRUE(ParseIpv4Host("192.168.1.255", host));
  EXPECT_EQ(host, 0xC0A801FFu);
  EXPECT_EQ(FormatIpv4Host(host), "192.168.1.255");
  // Set to 7 so the failed parse can be seen not to write the output.
  host = 7;
  EXPECT_FALSE(ParseIpv4Host("192.168.1", host));
  EXPECT_EQ(host, 7u);
  EXPECT_EQ(SubnetBroadcast(Ipv4Address{127, 77, 1, 9}), (Ipv4Address{127, 77, 1, 255}));
  EXPECT_EQ(FormatIpv4(kLimitedBroadcast), "255.255.255.255");
}

}  // namespace
}  // namespace zel
