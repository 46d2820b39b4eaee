// Router packets: begin packets byte for byte, result parsing and readable forms.
#include "protocol/router/router_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/hex_literal.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Hex;

// Each wire string is 40 bytes: the FF marker at offset 0, a 12-byte name field at 1..12, zeros at
// 13..29, the value little-endian at 30..33 and six zero bytes at 34..39.
TEST(RouterPacket, BuildsBeginPacketsByteForByte) {
  struct Case {
    int kind;
    std::uint32_t value;
    const char* wire;
  };
  // Kind 7 has no name of its own, so its name field stays all zero. 0x12345678 shows the byte
  // order, written as 78 56 34 12.
  const Case cases[] = {
      // A unit of 14600 bytes: 08 39 00 00 at offsets 30..33.
      {PKT_RUT, 14600,
       "FF 52555420506B740000000000 0000000000000000000000000000000000 08390000 000000000000"},
      {PKT_DLOAD, 0,
       "FF 444C4F414420506B74000000 0000000000000000000000000000000000 00000000 000000000000"},
      {PKT_RUT, 0x12345678,
       "FF 52555420506B740000000000 0000000000000000000000000000000000 78563412 000000000000"},
      {7, 5,
       "FF 000000000000000000000000 0000000000000000000000000000000000 05000000 000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    const RouterPacketBytes bytes = EncodeRouterPacket(BuildRouterPacket(c.kind, c.value));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), Hex(c.wire));
  }
}

TEST(RouterPacket, KindIsKnownByNameOnly) {
  EXPECT_EQ(RouterPacketKindOf(BuildRouterPacket(PKT_RUT, 1)), PKT_RUT);
  EXPECT_EQ(RouterPacketKindOf(BuildRouterPacket(PKT_DLOAD, 0)), PKT_DLOAD);
  // Kind 7 leaves the name empty, and an empty name is read as a result, so no begin kind is
  // reported.
  EXPECT_EQ(RouterPacketKindOf(BuildRouterPacket(7, 0)), -1) << "empty name: a result";
  RouterPacket packet;
  packet.SetName("RUT Pkt");
  EXPECT_EQ(RouterPacketKindOf(packet), PKT_RUT);
  // A prefix of a known name does not match; the whole name must match.
  packet.SetName("RUT Pk");
  EXPECT_EQ(RouterPacketKindOf(packet), -1);
  // Longer names are cut at the 12-byte field, never written past it.
  packet.SetName("DLOAD Pkt and more");
  // "DLOAD Pkt an" is exactly the first 12 characters, so the cut name no longer matches "DLOAD
  // Pkt".
  EXPECT_EQ(packet.Name(), "DLOAD Pkt an");
  EXPECT_EQ(RouterPacketKindOf(packet), -1);
  const RouterPacketBytes bytes = EncodeRouterPacket(packet);
  // Offset 13 is the first byte after the name field (1..12), so a zero there shows the cut name
  // did not spill into it.
  EXPECT_EQ(bytes[13], 0);
}

// A result must be exactly 40 bytes with FF at offset 0. The code is read little-endian from
// offsets 30..33.
TEST(RouterPacket, ResultParsingChecksLengthAndMarker) {
  Bytes result(40, 0);
  result[0] = 0xFF;
  result[30] = 4;
  std::uint32_t code = 99;
  ASSERT_TRUE(ParseRouterResult(result.data(), result.size(), code));
  EXPECT_EQ(code, ROUTER_RESULT_FLASHED);

  result[30] = 0x01;
  result[31] = 0x02;
  result[33] = 0x80;
  ASSERT_TRUE(ParseRouterResult(result.data(), result.size(), code));
  // The bytes 01 02 00 80 at 30..33 read little-endian give 0x80000201.
  EXPECT_EQ(code, 0x80000201u);

  struct Case {
    const char* name;
    Bytes data;
  };
  Bytes wrongMarker = result;
  wrongMarker[0] = 0xFE;
  const Case rejected[] = {
      {"39 bytes", Bytes(result.begin(), result.end() - 1)},
      {"41 bytes", [&] { Bytes b = result; b.push_back(0); return b; }()},
      {"empty", Bytes()},
      {"marker", wrongMarker},
  };
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.name);
    // Resetting to 99 before each case shows that a rejected buffer leaves `code` untouched.
    code = 99;
    EXPECT_FALSE(ParseRouterResult(c.data.data(), c.data.size(), code));
    EXPECT_EQ(code, 99u);
  }
  // A null buffer is rejected even with a valid length of 40.
  EXPECT_FALSE(ParseRouterResult(nullptr, 40, code));
}

TEST(RouterPacket, ReadableForms) {
  EXPECT_EQ(DescribeRouterPacket(BuildRouterPacket(PKT_RUT, 14600)), "BEGIN(\"RUT Pkt\", 14600)");
  EXPECT_EQ(DescribeRouterPacket(BuildRouterPacket(PKT_DLOAD, 0)), "BEGIN(\"DLOAD Pkt\", 0)");
  RouterPacket result;
  result.value = 4;
  // With an empty name the packet is shown as a result. 4 reads as flashed, and 7 here reads as
  // failed.
  EXPECT_EQ(DescribeRouterPacket(result), "RESULT(4 flashed)");
  result.value = 7;
  EXPECT_EQ(DescribeRouterPacket(result), "RESULT(7 failed)");
  result.name = {'X', '\n', 'Y'};
  // A non-empty name that is not a begin name is shown as a generic packet, with control bytes
  // escaped.
  EXPECT_EQ(DescribeRouterPacket(result), "PACKET(\"X\\nY\", 7)");
  const RouterPacketBytes bytes = EncodeRouterPacket(BuildRouterPacket(PKT_RUT, 14600));
  RouterPacket decoded;
  // Encoding followed by decoding gives back an equal packet, so the 40-byte layout round-trips.
  ASSERT_TRUE(DecodeRouterPacket(bytes.data(), bytes.size(), decoded));
  EXPECT_EQ(decoded, BuildRouterPacket(PKT_RUT, 14600));
  EXPECT_EQ(decoded.Name(), "RUT Pkt");
}

}  // namespace
}  // namespace zel
