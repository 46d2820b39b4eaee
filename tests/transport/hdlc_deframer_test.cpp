#include "transport/hdlc_deframer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_helpers.h"
#include "transport/hdlc_codec.h"
#include "platform/hex_dump.h"

namespace zel {
namespace {

using test::Bytes;
using test::Cat;
using test::Frame;

// What the stream yields: "F:<hex payload>" per frame, "BAD" per dropped frame.
std::vector<std::string> Cut(CHdlcDeframer& deframer, const Bytes& stream, std::size_t chunk) {
  std::vector<std::string> events;
  for (std::size_t start = 0; start < stream.size(); start += chunk) {
    const std::size_t end = std::min(stream.size(), start + chunk);
    std::size_t pos = start;
    while (pos < end) {
      std::size_t consumed = 0;
      const auto event = deframer.Feed(stream.data() + pos, end - pos, consumed);
      EXPECT_GT(consumed, 0u);
      EXPECT_LE(consumed, end - pos);
      pos += consumed;
      if (event == CHdlcDeframer::Event::kFrame) {
        events.push_back("F:" + HexPreview(deframer.Payload(), deframer.PayloadLength(), 4096));
      } else if (event == CHdlcDeframer::Event::kBadFrame) {
        events.push_back("BAD");
      }
    }
  }
  return events;
}

std::vector<std::string> Cut(const Bytes& stream, std::size_t chunk = 4096) {
  CHdlcDeframer deframer;
  return Cut(deframer, stream, chunk);
}

using Events = std::vector<std::string>;

TEST(HdlcDeframer, FramingRules) {
  const Bytes good = Frame({0x0A}, false);    // 0A 22 5F 7E
  const Bytes flagged = Frame({0x0A}, true);  // 7E 0A 22 5F 7E
  Bytes corrupt = good;
  corrupt[1] ^= 0x01;
  const Bytes filler1024(1024, 0x11);
  const Bytes filler1025(1025, 0x11);

  const struct {
    const char* name;
    Bytes stream;
    Events expected;
  } cases[] = {
      {"frame without leading flag", good, {"F:0A"}},
      {"frame with leading flag", flagged, {"F:0A"}},
      {"back-to-back frames", Cat({flagged, good, Frame({1, 2, 3}, true)}),
       {"F:0A", "F:0A", "F:01 02 03"}},
      {"escaped bytes", Frame({0x7E, 0x7D, 0x01}, false), {"F:7E 7D 01"}},
      {"many flags between frames", Cat({Bytes{0x7E, 0x7E, 0x7E}, good, Bytes{0x7E, 0x7E}, good}),
       {"F:0A", "F:0A"}},
      // A flag after fewer than 3 bytes does not end a frame: the stray bytes
      // prefix the next frame, which then fails its FCS.
      {"one stray byte", Cat({Bytes{0x55, 0x7E}, good, good}), {"BAD", "F:0A"}},
      {"two stray bytes", Cat({Bytes{0x55, 0x66, 0x7E}, good, good}), {"BAD", "F:0A"}},
      {"bad FCS is dropped, next frame kept", Cat({corrupt, good}), {"BAD", "F:0A"}},
      {"three bytes that are no frame", Cat({Bytes{0x01, 0x02, 0x03, 0x7E}, good}),
       {"BAD", "F:0A"}},
      // 1025 bytes without a flag: the partial frame and the 1025th byte go.
      {"overflow drops the partial frame", Cat({filler1025, good}), {"F:0A"}},
      // With 1024 filler bytes the frame's first byte is the dropped one, so
      // the rest (22 5F + flag) is too short and prefixes the next frame.
      {"overflow swallows the next byte", Cat({filler1024, good, good}), {"BAD"}},
      {"no flag, no frame", Bytes(3000, 0x11), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cut(c.stream), c.expected) << c.name;
  }
}

TEST(HdlcDeframer, SameFramesWhateverTheReadSizes) {
  Bytes stream;
  Events expected;
  for (int i = 0; i < 40; ++i) {
    Bytes payload(static_cast<std::size_t>(1 + (i * 37) % 300));
    for (std::size_t j = 0; j < payload.size(); ++j) {
      payload[j] = static_cast<std::uint8_t>(i * 11 + j * 13);  // includes 7E and 7D
    }
    const Bytes frame = Frame(payload, i % 2 == 0);
    stream.insert(stream.end(), frame.begin(), frame.end());
    expected.push_back("F:" + HexPreview(payload.data(), payload.size(), 4096));
  }
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 1000u, 4096u, 100000u}) {
    EXPECT_EQ(Cut(stream, chunk), expected) << "chunk " << chunk;
  }
}

TEST(HdlcDeframer, LongestReceivableFrame) {
  // 1022 payload bytes + FCS fill the 1024-byte raw buffer exactly (no escapes).
  Bytes payload(1022, 0x41);
  EXPECT_EQ(Cut(Frame(payload, true)).size(), 1u);
  CHdlcDeframer deframer;
  payload.push_back(0x41);  // one byte more: not received
  EXPECT_EQ(Cut(deframer, Cat({Frame(payload, true), Frame({0x0A}, true)}), 4096),
            Events({"F:0A"}));
  EXPECT_EQ(deframer.Overflows(), 1u);
  EXPECT_EQ(deframer.Frames(), 1u);
}

TEST(HdlcDeframer, PartialFrameSurvivesBetweenFeedsUntilReset) {
  const Bytes good = Frame({0x0A, 0x0B}, true);
  CHdlcDeframer deframer;
  Bytes head(good.begin(), good.begin() + 2);  // flag and first payload byte
  Bytes tail(good.begin() + 2, good.end());
  EXPECT_TRUE(Cut(deframer, head, 4096).empty());
  EXPECT_EQ(deframer.PendingBytes(), 1u);
  EXPECT_EQ(Cut(deframer, tail, 4096), Events({"F:0A 0B"}));

  EXPECT_TRUE(Cut(deframer, head, 4096).empty());
  deframer.Reset();
  EXPECT_EQ(Cut(deframer, tail, 4096), Events({"BAD"}));
}

}  // namespace
}  // namespace zel
