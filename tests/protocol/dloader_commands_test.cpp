/*
 * Checks the downloader's pure encode and decode helpers without any connection. Unit types choose
 * the flag and the DLD_Init read time-out. Requests and replies encode to fixed big-endian byte
 * layouts. Each encoder returns 0 and writes nothing when the buffer is too small or the input is
 * invalid. Each decoder accepts only its own code at its exact length. The one-pass data frame
 * encoder must match HDLC framing of the whole payload. Ack prefixes match queued frames, and
 * DescribeDiagPayload yields the readable text used in traces.
 */
#include "protocol/wireless/dloader_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/hex_literal.h"
#include "transport/hdlc_codec.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Hex;

// Flag 1 goes only to units 0x80000, 0x90000, 0xB0000, 0xF0000 and 0x100000. Off-boundary values
// such as 0x80001 get flag 0. Only 0xA0000 and 0xB0000 wait 25000 ms for DLD_Init.
TEST(DloaderCommands, UnitTypeRulesForFlagAndInitTimeout) {
  struct Case {
    std::uint32_t unitType;
    std::uint8_t flag;
    std::uint32_t initTimeoutMs;
  };
  const Case cases[] = {
      {0x80000, 1, 7000},  {0x90000, 1, 7000},  {0xA0000, 0, 25000}, {0xB0000, 1, 25000},
      {0xF0000, 1, 7000},  {0x100000, 1, 7000}, {0x00000, 0, 7000},  {0x70000, 0, 7000},
      {0xC0000, 0, 7000},  {0x80001, 0, 7000},  {0xA0001, 0, 7000},  {0xFFFFFFFF, 0, 7000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unitType);
    EXPECT_EQ(DloaderUnitFlag(c.unitType), c.flag);
    EXPECT_EQ(DldInitReadTimeoutMs(c.unitType), c.initTimeoutMs);
  }
}

TEST(DloaderCommands, RequestsEncodeToTheirWireBytes) {
  std::uint8_t out[64];
  std::size_t n = EncodeDiagReset(out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("0A"));

  // Layout: 41, unit 00 0B 00 00, length 01 02 03 04, flag 00 01, reserved 00, 12 bytes.
  n = EncodeDldInit({0xB0000, 0x01020304, 1}, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("41 00 0B 00 00 01 02 03 04 00 01 00"));

  // Length comes first and the unit after the flag, then twelve zeros, 23 bytes.
  n = EncodeDldEnd({0x01020304, 1, 0x100000}, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n),
            Hex("43 01 02 03 04 00 01 00 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));

  // 42, block number in four bytes, then length 0x1000 (4096) in two bytes, 7 bytes.
  n = EncodeDldWriteHeader({0x00000102, 0x1000}, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("42 00 00 01 02 10 00"));

  // An ACK with a block number is five bytes; a NAK is its code and a two-byte reason.
  n = EncodeDloaderAck({true, 7}, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("02 00 00 00 07"));
  n = EncodeDloaderNak({true, 1}, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("03 00 01"));

  // An error response echoes as much of the request as the device chooses.
  const Bytes init = Hex("41 00 0B 00 00 01 02 03 04 00 01 00");
  // The error code is followed by the first n bytes of the request, here three.
  n = EncodeDiagError(DIAG_BAD_LEN, init.data(), 3, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("15 41 00 0B"));
  n = EncodeDiagError(DIAG_BAD_MODE, init.data(), init.size(), out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("18 41 00 0B 00 00 01 02 03 04 00 01 00"));
  n = EncodeDiagError(DIAG_BAD_CMD, nullptr, 0, out, sizeof out);
  EXPECT_EQ(Bytes(out, out + n), Hex("13"));
}

TEST(DloaderCommands, EncodersRefuseSmallBuffersWithoutWritingPastThem) {
  std::uint8_t out[32];
  // DLD_Init needs 12 bytes, so capacities 0 and 11 are both refused, and every byte from the
  // capacity onward keeps its 0xAA fill.
  for (std::size_t capacity : {std::size_t{0}, std::size_t{11}}) {
    std::fill(std::begin(out), std::end(out), 0xAA);
    EXPECT_EQ(EncodeDldInit({0xA0000, 1, 0}, out, capacity), 0u);
    EXPECT_EQ(EncodeDldEnd({1, 0, 0xA0000}, out, capacity), 0u);
    for (std::size_t i = capacity; i < sizeof out; ++i) ASSERT_EQ(out[i], 0xAA) << i;
  }
  // One byte short for each: End needs 23, the write header 7 and a block ACK 5.
  EXPECT_EQ(EncodeDldEnd({1, 0, 0xA0000}, out, 22), 0u);
  EXPECT_EQ(EncodeDldWriteHeader({1, 1}, out, 6), 0u);
  EXPECT_EQ(EncodeDloaderAck({true, 1}, out, 4), 0u);
  EXPECT_EQ(EncodeDiagReset(nullptr, 8), 0u);

  const std::uint8_t request[4] = {0x41, 0, 0, 0};
  std::fill(std::begin(out), std::end(out), 0xAA);
  EXPECT_EQ(EncodeDiagError(DIAG_BAD_LEN, request, 4, out, 4), 0u);  // needs 5
  // A request length so large that one more byte would wrap is refused.
  EXPECT_EQ(EncodeDiagError(DIAG_BAD_LEN, request, SIZE_MAX, out, sizeof out), 0u);
  EXPECT_EQ(EncodeDiagError(DIAG_BAD_LEN, nullptr, 4, out, sizeof out), 0u);
  EXPECT_EQ(EncodeDiagError(DLOAD_NAK, request, 4, out, sizeof out), 0u) << "not an error code";
  EXPECT_EQ(EncodeDiagError(DIAG_BAD_LEN, request, 4, nullptr, 8), 0u);
  // None of the refused calls wrote into the buffer.
  for (std::uint8_t b : out) ASSERT_EQ(b, 0xAA);
}

TEST(DloaderCommands, DecodersRoundTripAndRejectWrongCodeOrLength) {
  std::uint8_t out[64];
  std::size_t n = EncodeDldInit({0xA0000, 4097, 0}, out, sizeof out);
  DldInitRequest init;
  ASSERT_TRUE(DecodeDldInit(out, n, init));
  EXPECT_EQ(init.unitType, 0xA0000u);
  EXPECT_EQ(init.dataLength, 4097u);
  EXPECT_EQ(init.flag, 0);
  // A decoder accepts only the exact length, so one byte fewer or one more fails, and DLD_Init
  // bytes are not an End request.
  EXPECT_FALSE(DecodeDldInit(out, n - 1, init));
  EXPECT_FALSE(DecodeDldInit(out, n + 1, init));
  DldEndRequest end;
  EXPECT_FALSE(DecodeDldEnd(out, n, end));

  n = EncodeDldEnd({4097, 1, 0x90000}, out, sizeof out);
  ASSERT_TRUE(DecodeDldEnd(out, n, end));
  EXPECT_EQ(end.dataLength, 4097u);
  EXPECT_EQ(end.flag, 1);
  EXPECT_EQ(end.unitType, 0x90000u);
  EXPECT_FALSE(DecodeDldEnd(out, n - 1, end));

  EXPECT_TRUE(DecodeDiagReset(Hex("0A").data(), 1));
  // DIAG_Reset is exactly one byte.
  EXPECT_FALSE(DecodeDiagReset(Hex("0A 00").data(), 2));

  DloaderAck ack;
  const Bytes plainAck = Hex("02");
  ASSERT_TRUE(DecodeDloaderAck(plainAck.data(), plainAck.size(), ack));
  EXPECT_FALSE(ack.hasBlockNumber);
  const Bytes blockAck = Hex("02 00 01 00 00");
  ASSERT_TRUE(DecodeDloaderAck(blockAck.data(), blockAck.size(), ack));
  EXPECT_TRUE(ack.hasBlockNumber);
  // Block number bytes 00 01 00 00 read big-endian as 0x10000.
  EXPECT_EQ(ack.blockNumber, 0x10000u);
  const Bytes oddAck = Hex("02 00");
  // An ACK is one byte or five; two bytes are refused.
  EXPECT_FALSE(DecodeDloaderAck(oddAck.data(), oddAck.size(), ack));
  DloaderNak nak;
  const Bytes nakBytes = Hex("03 00 01");
  ASSERT_TRUE(DecodeDloaderNak(nakBytes.data(), nakBytes.size(), nak));
  EXPECT_EQ(nak.reason, 1);
  // The NAK decoder refuses the ACK code.
  EXPECT_FALSE(DecodeDloaderNak(plainAck.data(), plainAck.size(), nak));
}

TEST(DloaderCommands, DataFrameEqualsFramingTheWholePayload) {
  // Header and data framed with one running FCS must give the same bytes as
  // framing them concatenated; data with flag and escape bytes in it, the
  // largest block and an empty block.
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{300}, dld_write::MAX_DATA}) {
    SCOPED_TRACE(length);
    Bytes data(length);
    // Cycling 0x7C, 0x7D and 0x7E puts HDLC flag and escape bytes into the data.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(0x7C + i % 3);
    Bytes payload(dld_write::HEADER_SIZE);
    EncodeDldWriteHeader({0x7E7D, static_cast<std::uint16_t>(length)}, payload.data(), payload.size());
    payload.insert(payload.end(), data.begin(), data.end());
    Bytes expected(HdlcEncodedBound(payload.size()));
    expected.resize(HdlcEncode(payload.data(), payload.size(), expected.data(), true));

    // DldWriteFrameBound sizes the output for the given data length.
    Bytes frame(DldWriteFrameBound(length));
    const std::size_t n = EncodeDldWriteFrame(0x7E7D, data.data(), length, frame.data(), frame.size());
    ASSERT_GT(n, 0u);
    frame.resize(n);
    EXPECT_EQ(frame, expected);

    Bytes decoded(frame.size());
    const std::size_t payloadLength = HdlcDecode(frame.data(), frame.size(), decoded.data());
    DldWriteHeader header;
    const std::uint8_t* block = nullptr;
    ASSERT_TRUE(DecodeDldWrite(decoded.data(), payloadLength, header, block));
    EXPECT_EQ(header.blockNumber, 0x7E7Du);
    EXPECT_EQ(Bytes(block, block + header.blockLength), data);
    // One stray byte past the block makes the payload length disagree with the header, so decoding
    // fails.
    EXPECT_FALSE(DecodeDldWrite(decoded.data(), payloadLength + 1, header, block));
  }
}

TEST(DloaderCommands, DataFrameBoundsAreEnforced) {
  EXPECT_EQ(DLD_WRITE_FRAME_CAPACITY, 8212u);
  // Every byte is 0x7E, so every byte is escaped; one byte over the maximum is refused whatever
  // the capacity.
  Bytes data(dld_write::MAX_DATA + 1, 0x7E);  // worst case: every byte escaped
  Bytes frame(DLD_WRITE_FRAME_CAPACITY + 64, 0xAA);
  EXPECT_EQ(EncodeDldWriteFrame(1, data.data(), data.size(), frame.data(), frame.size()), 0u);
  // A full block of escaped bytes fits in exactly DLD_WRITE_FRAME_CAPACITY and is refused with one
  // byte less. Nothing is written past the capacity given.
  EXPECT_EQ(EncodeDldWriteFrame(1, data.data(), dld_write::MAX_DATA, frame.data(),
                                DLD_WRITE_FRAME_CAPACITY - 1),
            0u);
  const std::size_t n = EncodeDldWriteFrame(1, data.data(), dld_write::MAX_DATA, frame.data(),
                                            DLD_WRITE_FRAME_CAPACITY);
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, DLD_WRITE_FRAME_CAPACITY);
  for (std::size_t i = DLD_WRITE_FRAME_CAPACITY; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0xAA);
  // Null data with a non-zero length is refused.
  EXPECT_EQ(EncodeDldWriteFrame(1, nullptr, 5, frame.data(), frame.size()), 0u);
}

TEST(DloaderCommands, PrefixesForTheFrameQueue) {
  std::uint8_t prefix[DLOADER_PREFIX_MAX];
  // The plain ACK prefix is its code alone; the block ACK prefix adds the four-byte block number.
  std::size_t n = DloaderAckPrefix(prefix);
  EXPECT_EQ(Bytes(prefix, prefix + n), Hex("02"));
  n = DloaderBlockAckPrefix(0x01020304, prefix);
  EXPECT_EQ(Bytes(prefix, prefix + n), Hex("02 01 02 03 04"));
}

TEST(DloaderCommands, ReadableForms) {
  struct Case {
    const char* hex;
    const char* text;
  };
  // A non-zero reserved byte is flagged, and a truncated NAK still reads as NAK. A write whose
  // header claims 5 bytes but carries 1 falls back to a hex dump, as does an unknown code.
  const Case cases[] = {
      {"0A", "DIAG_Reset"},
      {"41 00 0A 00 00 00 00 04 00 00 00 00", "DLD_Init(unit=0x000A0000 length=1024 flag=0)"},
      {"41 00 0A 00 00 00 00 04 00 00 00 05", "DLD_Init(unit=0x000A0000 length=1024 flag=0) reserved!=0"},
      {"42 00 00 00 03 00 02 AB CD", "DIAG_Write(block=3 length=2)"},
      {"43 00 00 10 01 00 01 00 0B 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "DLD_End(unit=0x000B0000 length=4097 flag=1)"},
      {"02", "ACK"},
      {"02 00 00 00 03", "ACK(block=3)"},
      {"03 00 01", "NAK(reason=0x0001)"},
      {"03", "NAK"},
      {"15 41 00", "BAD_LEN(echo 41 00)"},
      {"18", "BAD_MODE(echo )"},
      {"42 00 00 00 03 00 05 AB", "UNKNOWN(42 00 00 00 03 00 05 AB)"},
      {"4B C9", "UNKNOWN(4B C9)"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Hex(c.hex);
    EXPECT_EQ(DescribeDiagPayload(bytes.data(), bytes.size()), c.text) << c.hex;
  }
  // A null, empty payload reads as "EMPTY".
  EXPECT_EQ(DescribeDiagPayload(nullptr, 0), "EMPTY");
}

}  // namespace
}  // namespace zel
