// Router control messages: wire layout, bounds-checked decoding and the
// readable forms used in traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/router/router_control_msg.h"
#include "protocol/router/terminal_identity.h"
#include "support/hex_literal.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Hex;

const MacAddress kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Ipv4Address kIp = {127, 77, 1, 1};

// Each wire string is spaced by field: 1 type byte, 4 IP bytes, 6 MAC bytes, 20 text bytes and 1
// value byte, 32 bytes in all. Every case is also decoded back, so the encoder must carry each
// field the decoder reads.
TEST(RouterControlMsg, EncodesEveryFieldAtItsOffset) {
  struct Case {
    const char* name;
    RouterControlMsg msg;
    const char* wire;
  };
  // A found reply reuses the search type byte; it differs from a bare search only in the address,
  // MAC and text that the router fills in.
  RouterControlMsg found = RouterControlMsg::Request(RC_MSG_SEARCH, kIp, kMac);
  found.SetText("R740 1.2.3");
  RouterControlMsg mode = RouterControlMsg::Request(RC_MSG_GET_WIRELESS_MODE, kIp, kMac);
  // The value is the last wire byte; this mode shows up as the trailing 01 in the "mode reply"
  // wire string.
  mode.value = WIRELESS_MODE_DLOADER;
  RouterControlMsg longText = RouterControlMsg::Request(RC_MSG_SEARCH, kIp, kMac);
  longText.SetText("ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // cut to the 20-byte field
  const Case cases[] = {
      {"search", RouterControlMsg::Request(RC_MSG_SEARCH, {}, {}),
       "01 00000000 000000000000 0000000000000000000000000000000000000000 00"},
      {"set ip", RouterControlMsg::Request(RC_MSG_SET_IP, kIp, kMac),
       "02 7F4D0101 001122334455 0000000000000000000000000000000000000000 00"},
      {"found", found,
       "01 7F4D0101 001122334455 52373430 20312E32 2E33 00000000000000000000 00"},
      {"mode reply", mode,
       "20 7F4D0101 001122334455 0000000000000000000000000000000000000000 01"},
      {"long text", longText,
       "01 7F4D0101 001122334455 4142434445464748494A4B4C4D4E4F5051525354 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RouterControlBytes bytes = EncodeRouterControlMsg(c.msg);
    // Hex ignores the spaces in the wire string, so the spacing above is only for reading.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), Hex(c.wire));
    RouterControlMsg back;
    // ASSERT returns from the whole test, so once one case fails to decode, the later cases go
    // unchecked.
    ASSERT_TRUE(DecodeRouterControlMsg(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back, c.msg);
  }
  EXPECT_EQ(found.Text(), "R740 1.2.3");
  // 26 letters go in; only the first 20 (A to T) fit the text field, and the same truncated text
  // comes back after the round trip.
  EXPECT_EQ(longText.Text(), "ABCDEFGHIJKLMNOPQRST");
}

// Only a 32-byte buffer decodes, and a refused buffer leaves the output message exactly as it was.
TEST(RouterControlMsg, DecodeAcceptsOnlyExactly32Bytes) {
  // The text field holds 41 42 and 18 zero bytes, 20 in all; the value byte is 07.
  const Bytes good = Hex("01 7F4D0101 001122334455 4142 000000000000000000000000000000000000 07");
  RouterControlMsg msg;
  ASSERT_TRUE(DecodeRouterControlMsg(good.data(), good.size(), msg));
  EXPECT_EQ(msg.type, RC_MSG_SEARCH);
  EXPECT_EQ(msg.ip, kIp);
  EXPECT_EQ(msg.mac, kMac);
  EXPECT_EQ(msg.Text(), "AB");
  EXPECT_EQ(msg.value, 7);

  // The message starts out non-default, so a decoder that cleared or partly filled it on failure
  // would be caught.
  RouterControlMsg untouched = RouterControlMsg::Request(RC_MSG_ERASE_NVRAM, kIp, kMac);
  // 31 and 33 sit one byte either side of the valid size; 11 ends just before the text field.
  for (std::size_t length : {0u, 1u, 11u, 31u, 33u, 64u}) {
    SCOPED_TRACE(length);
    Bytes data(length, 0xAB);
    RouterControlMsg out = untouched;
    EXPECT_FALSE(DecodeRouterControlMsg(data.data(), data.size(), out));
    EXPECT_EQ(out, untouched);
  }
  RouterControlMsg out;
  // A null pointer with a valid length must be refused rather than read.
  EXPECT_FALSE(DecodeRouterControlMsg(nullptr, 32, out));
}

TEST(RouterControlMsg, TextStopsAtFirstNulAndSurvivesFullField) {
  // The text field holds 41 42 00 43 44; reading stops at the first zero, so the later 43 44 never
  // reach Text().
  Bytes data = Hex("01 7F4D0101 001122334455 4142004344 000000000000000000000000000000 00");
  RouterControlMsg msg;
  ASSERT_TRUE(DecodeRouterControlMsg(data.data(), data.size(), msg));
  EXPECT_EQ(msg.Text(), "AB");
  // A router that fills all 20 bytes leaves no terminator: the text must not run on
  // into the value byte.
  for (std::size_t i = 0; i < 20; ++i) data[11 + i] = 'x';
  // Index 31 is the value byte; giving it a printable, non-zero value means any read past the text
  // field would show up as an extra 'y'.
  data[31] = 'y';
  ASSERT_TRUE(DecodeRouterControlMsg(data.data(), data.size(), msg));
  EXPECT_EQ(msg.Text(), std::string(20, 'x'));
}

// The role picks the name: a search type reads SEARCH as a request and FOUND as a reply, and an
// erase reply gets an _ACK suffix. Unknown types print as TYPE_n with their text and value, and
// quotes, newlines and control bytes in the text are escaped.
TEST(RouterControlMsg, ReadableFormsNameTypeRoleAndFields) {
  RouterControlMsg found = RouterControlMsg::Request(RC_MSG_SEARCH, kIp, kMac);
  found.SetText("R740 1.2.3");
  RouterControlMsg mode = RouterControlMsg::Request(RC_MSG_GET_WIRELESS_MODE, kIp, kMac);
  mode.value = 1;
  // Type 9 has no name of its own, so it takes the generic TYPE_9 form.
  RouterControlMsg odd = RouterControlMsg::Request(9, kIp, kMac);
  // The string holds a quote, a newline and a 0x01 byte; each must come out escaped.
  odd.SetText(std::string("a\"b\n\x01", 5));
  odd.value = 200;
  struct Case {
    RouterControlMsg msg;
    RcRole role;
    const char* text;
  };
  const Case cases[] = {
      {RouterControlMsg::Request(RC_MSG_SEARCH, {}, {}), RcRole::kRequest,
       "SEARCH(mac 00-00-00-00-00-00)"},
      {found, RcRole::kReply, "FOUND(00-11-22-33-44-55, 127.77.1.1, \"R740 1.2.3\")"},
      {RouterControlMsg::Request(RC_MSG_SET_IP, kIp, kMac), RcRole::kRequest,
       "SET_IP(127.77.1.1, 00-11-22-33-44-55)"},
      {RouterControlMsg::Request(RC_MSG_ERASE_NVRAM, kIp, kMac), RcRole::kReply,
       "ERASE_NVRAM_ACK(127.77.1.1, 00-11-22-33-44-55)"},
      {RouterControlMsg::Request(RC_MSG_RESTORE_IP, kIp, kMac), RcRole::kRequest,
       "RESTORE_IP(127.77.1.1, 00-11-22-33-44-55)"},
      {RouterControlMsg::Request(RC_MSG_SWITCH_DLOADER, kIp, kMac), RcRole::kRequest,
       "SWITCH_DLOADER(127.77.1.1, 00-11-22-33-44-55)"},
      {RouterControlMsg::Request(RC_MSG_GET_WIRELESS_MODE, kIp, kMac), RcRole::kRequest,
       "GET_WIRELESS_MODE(127.77.1.1, 00-11-22-33-44-55)"},
      {mode, RcRole::kReply, "WIRELESS_MODE(127.77.1.1, 00-11-22-33-44-55, mode 1)"},
      {odd, RcRole::kReply,
       "TYPE_9(127.77.1.1, 00-11-22-33-44-55, \"a\\\"b\\n\\x01\", value 200)"},
  };
  for (const Case& c : cases) {
    const std::string line = DescribeRouterControlMsg(c.msg, c.role);
    EXPECT_EQ(line, c.text);
    // No message may produce a newline, so each message stays one trace line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

// MAC text is written with dashes. Parsing takes colons and either letter case, and on any failure
// leaves the output untouched.
TEST(TerminalIdentity, FormatsAndParsesAddresses) {
  TerminalIdentity id{kMac, kIp};
  EXPECT_EQ(id.MacText(), "00-11-22-33-44-55");
  EXPECT_EQ(id.IpText(), "127.77.1.1");
  MacAddress mac{};
  EXPECT_TRUE(ParseMac("0a:1B:22:33:44:FF", mac));
  EXPECT_EQ(mac, (MacAddress{0x0A, 0x1B, 0x22, 0x33, 0x44, 0xFF}));
  // In order: empty, five groups, seven groups, mixed separators, a non-hex digit, and digits with
  // no separators.
  for (const char* bad : {"", "00-11-22-33-44", "00-11-22-33-44-55-66", "00-11:22-33-44-55",
                          "0g-11-22-33-44-55", "00112233445566777"}) {
    SCOPED_TRACE(bad);
    MacAddress out = kMac;
    EXPECT_FALSE(ParseMac(bad, out));
    EXPECT_EQ(out, kMac);
  }
  EXPECT_TRUE(IsEmptyMac({}));
  // Only an all-zero MAC counts as empty; a single non-zero byte is enough to make it non-empty.
  EXPECT_FALSE(IsEmptyMac({0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace zel
