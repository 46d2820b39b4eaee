/*
 * Tests the HDLC byte codec. HdlcEncode writes an optional leading flag, the escaped payload, a
 * two-byte FCS sent low byte first and a closing flag into a buffer sized by HdlcEncodedBound.
 * HdlcDecode strips the flags, unescapes the body, checks the FCS and returns the payload length,
 * with 0 meaning rejected. Small vector helpers wrap both directions, known vectors pin the exact
 * bytes, and seeded random payloads exercise escapes, in-place decoding and piecewise building
 * with HdlcAppendEscaped. Each random generator has a fixed seed, so a failure repeats on every
 * run.
 */
#include "transport/hdlc_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/crc16.h"
#include "support/hex_literal.h"
#include "platform/hex_dump.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Hex;

// Allocates the worst-case size first, then shrinks the vector to the length HdlcEncode reports,
// so it holds exactly the frame bytes.
Bytes Encode(const Bytes& payload, bool leadingFlag) {
  Bytes out(HdlcEncodedBound(payload.size()));
  out.resize(HdlcEncode(payload.data(), payload.size(), out.data(), leadingFlag));
  return out;
}

// Decodes into a separate buffer; the result holds the payload or is empty.
Bytes Decode(const Bytes& raw, std::size_t* length = nullptr) {
  // The output gets one byte more than the input and a 0xCC fill. Resizing to n keeps only the
  // decoded bytes, so a rejected frame (n == 0) gives an empty vector.
  Bytes out(raw.size() + 1, 0xCC);
  const std::size_t n = HdlcDecode(raw.data(), raw.size(), out.data());
  if (length) *length = n;
  out.resize(n);
  return out;
}

// Source and destination are the same buffer, which only works if the decoder never writes ahead
// of the byte it is reading. The frame is taken by value, so the caller's copy stays intact.
Bytes DecodeInPlace(Bytes raw, std::size_t* length = nullptr) {
  const std::size_t n = HdlcDecode(raw.data(), raw.size(), raw.data());
  if (length) *length = n;
  raw.resize(n);
  return raw;
}

Bytes RandomPayload(std::mt19937& rng, std::size_t size) {
  // Biased towards the two special bytes so escapes are frequent.
  Bytes payload(size);
  for (auto& b : payload) {
    // One pick in eight yields the flag and one the escape, so about a quarter of the bytes need
    // escaping. Random picks may add more of either special byte.
    const unsigned pick = rng() % 8;
    b = pick == 0 ? kHdlcFlag : pick == 1 ? kHdlcEscape : static_cast<std::uint8_t>(rng());
  }
  return payload;
}

struct Vector {
  const char* payload;
  bool leadingFlag;
  const char* encoded;
};

// Each entry gives the payload, whether a leading flag is written, and the exact encoded bytes.
// The last two encode the check string with and without the leading flag. Their FCS bytes 6E 90
// are the 0x906E asserted in FcsOfCheckStringIsSentLowByteFirst, written low byte first.
const Vector kVectors[] = {
    {"0A", true, "7E 0A 22 5F 7E"},
    {"3A", false, "3A A1 6E 7E"},
    {"7E 7D 01", false, "7D 5E 7D 5D 01 3A 07 7E"},
    {"31 32 33 34 35 36 37 38 39", false, "31 32 33 34 35 36 37 38 39 6E 90 7E"},
    {"31 32 33 34 35 36 37 38 39", true, "7E 31 32 33 34 35 36 37 38 39 6E 90 7E"},
};

TEST(HdlcCodec, KnownVectorsEncodeAndDecode) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.encoded);
    const Bytes payload = Hex(v.payload);
    const Bytes encoded = Hex(v.encoded);
    EXPECT_EQ(HexPreview(Encode(payload, v.leadingFlag)), HexPreview(encoded));

    // With or without either flag the payload comes back.
    Bytes body = encoded;
    // Removes both flags to get the bare body, then rebuilds all four framings from it.
    if (v.leadingFlag) body.erase(body.begin());
    body.pop_back();
    Bytes opened = body;
    opened.insert(opened.begin(), kHdlcFlag);
    Bytes closed = body;
    closed.push_back(kHdlcFlag);
    Bytes both = opened;
    both.push_back(kHdlcFlag);
    for (const Bytes& raw : {body, opened, closed, both}) {
      std::size_t n = 0;
      EXPECT_EQ(Decode(raw, &n), payload) << HexPreview(raw);
      EXPECT_EQ(n, payload.size());
    }
  }
}

TEST(HdlcCodec, FcsOfCheckStringIsSentLowByteFirst) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0x906E);
}

TEST(HdlcCodec, AnyChangedBodyByteInvalidatesTheFrame) {
  for (const auto& v : kVectors) {
    const Bytes encoded = Hex(v.encoded);
    const std::size_t first = v.leadingFlag ? 1 : 0;
    const std::size_t last = encoded.size() - 1;  // closing flag stays
    for (std::size_t i = first; i < last; ++i) {
      for (int value = 0; value < 256; ++value) {
        // Skipping the flag value keeps the test about corruption: a flag put mid-frame would cut
        // the frame in two rather than damage it. Every other replacement of any byte, FCS and
        // escape bytes included, must make the decode return length 0.
        if (value == encoded[i] || value == kHdlcFlag) continue;  // receivers cut at flags
        Bytes damaged = encoded;
        damaged[i] = static_cast<std::uint8_t>(value);
        EXPECT_EQ(Decode(damaged).size(), 0u) << v.encoded << " byte " << i << " -> " << value;
      }
    }
  }
}

TEST(HdlcCodec, RoundTripsRandomPayloadsWithAndWithoutLeadingFlag) {
  std::mt19937 rng(1234);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 1; n <= 40; ++n) sizes.push_back(n);
  // 4103 is a 7-byte header plus a 4096-byte block, the same shape as the download frame built
  // piecewise below.
  for (std::size_t n : {255u, 256u, 1000u, 4096u, 4103u}) sizes.push_back(n);
  for (std::size_t size : sizes) {
    for (bool leadingFlag : {false, true}) {
      const Bytes payload = RandomPayload(rng, size);
      const Bytes encoded = Encode(payload, leadingFlag);
      ASSERT_LE(encoded.size(), HdlcEncodedBound(size));
      EXPECT_EQ(encoded.front() == kHdlcFlag, leadingFlag || payload.empty());
      // Exactly one flag closes the frame; none appears inside it.
      EXPECT_EQ(encoded.back(), kHdlcFlag);
      // RandomPayload puts flags into the payload, so this checks they are all escaped before the
      // closing flag.
      for (std::size_t i = leadingFlag ? 1 : 0; i + 1 < encoded.size(); ++i)
        ASSERT_NE(encoded[i], kHdlcFlag) << "size " << size << " index " << i;
      EXPECT_EQ(Decode(encoded), payload) << "size " << size;
    }
  }
}

TEST(HdlcCodec, OnlyTheTwoSpecialBytesAreEscaped) {
  Bytes every(256);
  for (int i = 0; i < 256; ++i) every[i] = static_cast<std::uint8_t>(i);
  const Bytes encoded = Encode(every, false);
  // 256 bytes + 2 escapes + FCS (neither FCS byte is special here) + flag.
  const std::uint16_t fcs = Crc16(every.data(), every.size());
  // The FCS escapes are counted rather than assumed, so the expected size holds whatever the FCS
  // turns out to be. With the leading flag off, the count is 256 bytes, plus 2 escapes for 7E and
  // 7D, plus 2 FCS bytes, plus any FCS escapes, plus 1 closing flag.
  int fcsEscapes = 0;
  for (std::uint8_t b : {static_cast<std::uint8_t>(fcs & 0xFF), static_cast<std::uint8_t>(fcs >> 8)})
    fcsEscapes += (b == kHdlcFlag || b == kHdlcEscape);
  EXPECT_EQ(encoded.size(), 256u + 2 + 2 + fcsEscapes + 1);
  EXPECT_EQ(Decode(encoded), every);
}

TEST(HdlcCodec, EscapedFcsBytesAreUnescapedBeforeTheCheck) {
  // Search for short payloads whose FCS contains a special byte, in both positions.
  bool lowSeen = false, highSeen = false;
  // Tries two-byte payloads in order and stops once both a low and a high FCS byte needing escape
  // have been encoded and decoded.
  for (unsigned value = 0; value < 65536 && !(lowSeen && highSeen); ++value) {
    const Bytes payload = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    const std::uint16_t fcs = Crc16(payload.data(), payload.size());
    const bool low = (fcs & 0xFF) == kHdlcFlag || (fcs & 0xFF) == kHdlcEscape;
    const bool high = (fcs >> 8) == kHdlcFlag || (fcs >> 8) == kHdlcEscape;
    if ((low && !lowSeen) || (high && !highSeen)) {
      lowSeen |= low;
      highSeen |= high;
      const Bytes encoded = Encode(payload, true);
      // 1 + 2 + 2 + 1 is flag, payload, FCS and flag unescaped; an escaped FCS byte makes the
      // frame longer than that.
      EXPECT_GT(encoded.size(), 1u + 2 + 2 + 1);
      EXPECT_EQ(Decode(encoded), payload) << HexPreview(encoded);
    }
  }
  // Without this check the test would pass even if the search had found nothing.
  EXPECT_TRUE(lowSeen && highSeen);
}

TEST(HdlcCodec, RejectsFramesTooShortToHoldPayloadAndFcs) {
  // Two zero bytes are the FCS of an empty payload: the residue matches, yet a
  // frame needs at least one payload byte.
  const Bytes fcsOnly = Hex("00 00");
  ASSERT_EQ(Crc16UpdateBlock(0xFFFF, fcsOnly.data(), fcsOnly.size()), kCrc16GoodResidue);
  // The cases are the FCS-only frame with and without flags, empty input, flags alone, and single
  // bytes too short to carry an FCS. Each one must give length 0 in both buffer modes.
  for (const char* raw : {"00 00", "00 00 7E", "7E 00 00 7E", "", "7E", "7E 7E", "0A", "7E 0A 7E"}) {
    EXPECT_EQ(Decode(Hex(raw)).size(), 0u) << raw;
    EXPECT_EQ(DecodeInPlace(Hex(raw)).size(), 0u) << raw;
  }
  // The encoder still produces the (undecodable) empty frame.
  EXPECT_EQ(HexPreview(Encode({}, true)), "7E 00 00 7E");
}

TEST(HdlcCodec, DanglingEscapeInvalidatesOtherwiseGoodFrame) {
  // Body of a valid frame followed by a lone escape: ignoring the escape would
  // leave a matching FCS.
  for (const char* raw : {"3A A1 6E 7D 7E", "3A A1 6E 7D", "7E 3A A1 6E 7D 7E", "7D", "7D 7E", "7E 7D 7E"}) {
    // The escape at the end has no byte after it. The decoder must reject the frame rather than
    // drop the escape and accept the intact FCS before it.
    EXPECT_EQ(Decode(Hex(raw)).size(), 0u) << raw;
    EXPECT_EQ(DecodeInPlace(Hex(raw)).size(), 0u) << raw;
  }
}

TEST(HdlcCodec, EscapeOfAnOrdinaryByteIsAccepted) {
  // A sender may escape any byte; 7D 1A stands for 3A.
  EXPECT_EQ(Decode(Hex("7D 1A A1 6E 7E")), Hex("3A"));
}

TEST(HdlcCodec, DecodingInPlaceMatchesSeparateBuffer) {
  std::mt19937 rng(99);
  std::vector<Bytes> frames;
  for (const auto& v : kVectors) frames.push_back(Hex(v.encoded));
  // Every byte here is escaped, so the decoder reads two input bytes for each one it writes. This
  // gives the largest gap between the in-place read and write positions.
  frames.push_back(Encode(Bytes(300, kHdlcFlag), true));  // every byte escaped
  for (int i = 0; i < 200; ++i) {
    Bytes frame = Encode(RandomPayload(rng, 1 + rng() % 600), rng() % 2);
    // Every third frame gets one byte changed by a nonzero XOR, so both modes must also agree on
    // damaged frames.
    if (i % 3 == 0) frame[rng() % frame.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    frames.push_back(frame);
  }
  for (const Bytes& frame : frames) {
    std::size_t separateLength = 0, inPlaceLength = 0;
    const Bytes separate = Decode(frame, &separateLength);
    const Bytes inPlace = DecodeInPlace(frame, &inPlaceLength);
    EXPECT_EQ(separateLength, inPlaceLength) << HexPreview(frame);
    EXPECT_EQ(separate, inPlace) << HexPreview(frame);
  }
}

TEST(HdlcCodec, PiecewiseAppendEqualsEncodingTheConcatenation) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    // The download data frame: a 7-byte header, then the block, then more splits.
    const Bytes header = RandomPayload(rng, 7);
    const Bytes data = RandomPayload(rng, round == 0 ? 4096 : 1 + rng() % 2000);
    std::vector<Bytes> pieces = {header};
    std::size_t at = 0;
    while (at < data.size()) {
      // rng() % 700 can be 0, so empty pieces are appended too and must change neither pos nor
      // crc. std::min keeps the last piece within data.
      const std::size_t n = std::min<std::size_t>(data.size() - at, rng() % 700);
      pieces.emplace_back(data.begin() + at, data.begin() + at + n);  // empty pieces too
      at += n;
    }
    Bytes whole;
    for (const Bytes& p : pieces) whole.insert(whole.end(), p.begin(), p.end());

    Bytes out(HdlcEncodedBound(whole.size()));
    std::size_t pos = 0;
    out[pos++] = kHdlcFlag;
    std::uint16_t crc = 0xFFFF;
    for (const Bytes& p : pieces) HdlcAppendEscaped(out.data(), pos, p.data(), p.size(), crc);
    // Starting at 0xFFFF and complementing the running CRC mirrors the encoder. Feeding the FCS
    // through HdlcAppendEscaped both escapes it and folds it into crc.
    const std::uint16_t fcs = static_cast<std::uint16_t>(~crc);
    const std::uint8_t fcsBytes[2] = {static_cast<std::uint8_t>(fcs), static_cast<std::uint8_t>(fcs >> 8)};
    HdlcAppendEscaped(out.data(), pos, fcsBytes, 2, crc);
    out[pos++] = kHdlcFlag;
    out.resize(pos);

    // Running the CRC over the payload and its own FCS must end at the fixed good residue, the
    // same value the decoder tests against.
    EXPECT_EQ(crc, kCrc16GoodResidue);
    EXPECT_EQ(out, Encode(whole, true)) << "round " << round;
  }
}

}  // namespace
}  // namespace zel
