/*
 * Checks every CRC-16 engine (portable, sliced, clmul and the dispatching block update) against
 * the byte-at-a-time Crc16Update and against a bitwise reference built from the reflected
 * polynomial 0x8408. The engines take a running value and return a running value. Crc16 equals the
 * complement of a run started at 0xFFFF, so the tests complement the engine output themselves.
 * Lengths, alignments, split runs and the residue of a frame carrying its own check sequence are
 * all covered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/crc16.h"
#include "platform/crc16_impl.h"

namespace zel {
namespace {

using Engine = std::uint16_t (*)(std::uint16_t, const std::uint8_t*, std::size_t);

struct NamedEngine {
  const char* name;
  Engine run;
};

// Each engine has the same running-value signature; the dispatcher is listed too, so whichever
// engine it picks on this machine is checked.
const NamedEngine kEngines[] = {
    {"portable", Crc16UpdatePortable},
    {"sliced", Crc16UpdateSliced},
    {"clmul", Crc16UpdateClmul},
    {"dispatch", Crc16UpdateBlock},
};

// Bit-by-bit reference straight from the polynomial, independent of any table.
std::uint16_t BitwiseCrc(const std::uint8_t* data, std::size_t length) {
  // Starts at 0xFFFF and shifts each byte in low bit first: when the bit shifted out is 1, 0x8408
  // is xored in. The final value is complemented.
  std::uint16_t value = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    value ^= data[i];
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0x8408 : value >> 1;
  }
  return static_cast<std::uint16_t>(~value);
}

TEST(Crc16, CheckValues) {
  const auto* digits = reinterpret_cast<const std::uint8_t*>("123456789");
  EXPECT_EQ(Crc16(digits, 9), 0x906E);
  EXPECT_EQ(Crc16(digits, 0), 0x0000);
  EXPECT_EQ(Crc16Update(0, 1), 0x1189);  // T[1]
  for (const NamedEngine& engine : kEngines) {
    SCOPED_TRACE(engine.name);
    EXPECT_EQ(static_cast<std::uint16_t>(~engine.run(0xFFFF, digits, 9)), 0x906E);
    // A zero-length run must hand back the start value unchanged, whatever it is.
    EXPECT_EQ(engine.run(0x1234, digits, 0), 0x1234);
  }
}

TEST(Crc16, EveryEngineMatchesTheBytewiseTableOnRandomRunsAndAlignments) {
  std::mt19937_64 rng(20240318);
  std::vector<std::uint8_t> buffer(70000);
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(rng());
  // Without carry-less multiply the test still runs, and then it checks the clmul engine's
  // fallback path.
  if (!Crc16HasClmul()) std::printf("note: no PCLMULQDQ here; the clmul engine runs its fallback\n");

  // Every length around the engines' thresholds, then random long runs.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (int i = 0; i < 300; ++i) lengths.push_back(rng() % 65000);
  lengths.push_back(65536);

  for (std::size_t length : lengths) {
    // Offsets up to 63 move the start off any alignment so vector paths meet ragged heads and
    // tails; 65536 + 63 still fits in the 70000-byte buffer.
    const std::size_t offset = rng() % 64;
    // A random start, because an engine must continue any running CRC, not only a fresh 0xFFFF.
    const auto start = static_cast<std::uint16_t>(rng());
    const std::uint8_t* data = buffer.data() + offset;
    std::uint16_t expected = start;
    // The byte-at-a-time update is the reference every engine must reproduce.
    for (std::size_t i = 0; i < length; ++i) expected = Crc16Update(expected, data[i]);
    for (const NamedEngine& engine : kEngines) {
      ASSERT_EQ(engine.run(start, data, length), expected)
          << engine.name << " length " << length << " offset " << offset << " start " << start;
    }
  }
}

TEST(Crc16, TableMatchesThePolynomialAndSplitsComposeLikeOneRun) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> buffer(5000);
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(rng());
  for (std::size_t length : {1u, 17u, 255u, 4096u, 5000u}) {
    EXPECT_EQ(Crc16(buffer.data(), length), BitwiseCrc(buffer.data(), length)) << length;
  }
  // A CRC fed in pieces (as a frame arrives) equals the CRC of the whole.
  for (std::size_t cut : {0u, 1u, 63u, 64u, 1000u, 4999u}) {
    // Cut 0 feeds an empty first piece and cut 4999 leaves one byte for the second; the
    // uncomplemented value is carried between the calls.
    std::uint16_t value = Crc16UpdateBlock(0xFFFF, buffer.data(), cut);
    value = Crc16UpdateBlock(value, buffer.data() + cut, buffer.size() - cut);
    EXPECT_EQ(static_cast<std::uint16_t>(~value), Crc16(buffer.data(), buffer.size())) << cut;
  }
}

TEST(Crc16, IntactFrameWithItsCheckSequenceLeavesTheGoodResidue) {
  std::vector<std::uint8_t> frame(300);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + 5);
  // With the CRC appended low byte first, a run from 0xFFFF over the whole frame without the final
  // complement gives the fixed kCrc16GoodResidue for an intact frame.
  std::uint16_t fcs = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(fcs));  // low byte first
  frame.push_back(static_cast<std::uint8_t>(fcs >> 8));
  for (const NamedEngine& engine : kEngines) {
    EXPECT_EQ(engine.run(0xFFFF, frame.data(), frame.size()), kCrc16GoodResidue) << engine.name;
  }
}

}  // namespace
}  // namespace zel
