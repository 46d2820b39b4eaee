/*
 * Exercises CCrcFile, which opens a file made of a header followed by a payload. Before allowing
 * reads it checks the header length, the header checksum, the file size and one CRC-16 per
 * 16384-byte payload block. Test files come from BuildCrcFile; damaged copies are made by editing
 * bytes, sometimes followed by ResealCrcFileHeader to recompute the header checksum so that a
 * later check is the one that fails. The fixture writes bytes into a temporary directory and opens
 * them with one reused CCrcFile, so reopening after success and after failure is also covered.
 */
#include "production/crc_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/crc16.h"
#include "production/crc_file_format.h"
#include "production/crc_file_writer.h"
#include "support/temp_env.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace crcfile;

// Produces a payload that is fixed by its seed and uses only printable characters from '!' through
// 'z' ('!' plus 0 to 89).
std::string TextPayload(std::size_t size, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string text(size, ' ');
  for (auto& c : text) c = static_cast<char>('!' + rng() % 90);
  return text;
}

// A header length of 0 asks BuildCrcFile for the smallest header. A failed build is reported
// through EXPECT but still returns the bytes.
Bytes Build(const std::string& payload, std::uint32_t headerLength = 0) {
  Bytes bytes;
  EXPECT_TRUE(BuildCrcFile(payload, bytes, headerLength));
  return bytes;
}

class CrcFileTest : public ::testing::Test {
 protected:
  std::string Put(const Bytes& bytes, const std::string& name = "list.bin") {
    const std::string path = m_dir.File(name);
    EXPECT_TRUE(test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end())));
    return path;
  }
  // Opens the bytes as a file; on failure returns the error text.
  bool OpenBytes(const Bytes& bytes, std::string* error = nullptr) {
    const bool ok = m_file.Open(Put(bytes));
    // The error text is read after every Open; after a success it is empty.
    if (error) *error = m_file.LastErrorText();
    return ok;
  }

  test::TempDir m_dir;
  CCrcFile m_file;
};

TEST_F(CrcFileTest, ValidFilesOpenAndYieldTheirPayload) {
  struct Case {
    std::size_t payload;
    std::uint32_t header;  // 0: smallest
  };
  // The payload sizes sit on both sides of the 16384-byte block boundary and its multiples. The
  // explicit header lengths include padding beyond the block table and the 10240 maximum.
  const Case cases[] = {{0, 0},         {1, 0},         {100, 0},     {16383, 0},  {16384, 0},
                        {16385, 0},     {32768, 0},     {50000, 0},   {0, 10240},  {100, 194 + 77},
                        {16384 * 5, 0}, {70000, 10240}, {300, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE("payload " + std::to_string(c.payload) + " header " + std::to_string(c.header));
    const std::string payload = TextPayload(c.payload, static_cast<unsigned>(c.payload));
    const Bytes bytes = Build(payload, c.header);
    // The smallest header is 192 bytes plus two per checksum, with payload/16384 + 1 checksums,
    // and never below 194. For example, 50000 bytes gives 3 + 1 = 4 checksums and a 200-byte
    // header, and 0 bytes gives 194.
    const std::uint32_t h = c.header ? c.header : std::max<std::uint32_t>(194, 192 + 2 * (c.payload / 16384 + 1));
    ASSERT_EQ(bytes.size(), h + c.payload);

    ASSERT_TRUE(OpenBytes(bytes)) << m_file.LastErrorText();
    EXPECT_EQ(m_file.ErrorCode(), CCrcFile::kErrorNone);
    EXPECT_EQ(m_file.LastErrorText(), "");
    EXPECT_EQ(m_file.HeaderLength(), h);
    std::uint8_t header[kPublicHeaderSize];
    ASSERT_TRUE(m_file.GetHeader(header));
    // The payload length is stored little-endian at kPayloadLengthOffset inside the public header
    // that GetHeader copies out.
    EXPECT_EQ(LoadLe32(header + kPayloadLengthOffset), c.payload);
    std::string read;
    ASSERT_TRUE(m_file.ReadPayload(read));
    EXPECT_EQ(read, payload);
    m_file.Close();
  }
}

TEST_F(CrcFileTest, EmptyPayloadAndWholeBlockPayloadsEndWithAnEmptyBlockChecksum) {
  const Bytes empty = Build("");
  // Even an empty payload gets one checksum, 0x0000, which is the value stored for an empty block.
  ASSERT_EQ(empty.size(), 194u);
  EXPECT_EQ(LoadLe16(empty.data() + kBlockTableOffset), 0x0000);
  ASSERT_TRUE(OpenBytes(empty));
  std::string read = "x";
  EXPECT_TRUE(m_file.ReadPayload(read));
  EXPECT_EQ(read, "");

  const std::string block = TextPayload(16384);
  const Bytes full = Build(block);
  // A payload of exactly one full block still gets a trailing empty-block checksum, so the table
  // holds two entries and the header is 196 bytes.
  ASSERT_EQ(LoadLe32(full.data()), 196u);  // two checksums
  EXPECT_EQ(LoadLe16(full.data() + kBlockTableOffset),
            Crc16(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
  EXPECT_EQ(LoadLe16(full.data() + kBlockTableOffset + 2), 0x0000);
  EXPECT_TRUE(OpenBytes(full)) << m_file.LastErrorText();
  // The same payload with only one checksum in the table is refused.
  Bytes oneEntry = full;
  // After resealing, the header checksum is valid again, so only the trailing entry, which no
  // longer matches an empty block, can cause the refusal.
  StoreLe16(oneEntry.data() + kBlockTableOffset + 2, 0x1234);
  ResealCrcFileHeader(oneEntry);
  EXPECT_FALSE(OpenBytes(oneEntry));
}

TEST_F(CrcFileTest, DamagedFilesAreRefusedWithTheFailedCheckNamed) {
  const std::string payload = TextPayload(40000);
  const Bytes good = Build(payload);
  // The header length is the little-endian word at offset 0. For 40000 bytes it is 198, for blocks
  // 0, 1 and 2.
  const std::uint32_t h = LoadLe32(good.data());
  auto withHeaderLength = [&](std::uint32_t value) {
    Bytes b = good;
    StoreLe32(b.data(), value);
    ResealCrcFileHeader(b);
    return b;
  };
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* error;  // expected part of the error text
  };
  // Edits made without resealing fail the header checksum first. Edits that are resealed reach the
  // later size, length and block checks, so each case names the first check its damage reaches.
  const Case cases[] = {
      {"empty file", [] { return Bytes{}; }, "too short"},
      {"three bytes", [] { return Bytes{0xC2, 0, 0}; }, "too short"},
      {"header length 193", [&] { return withHeaderLength(193); }, "header length 193 outside"},
      {"header length 10241", [&] { return withHeaderLength(10241); }, "header length 10241 outside"},
      {"header length 0", [&] { return withHeaderLength(0); }, "outside"},
      {"header length max", [&] { return withHeaderLength(0xFFFFFFFF); }, "outside"},
      {"shorter than header", [&] { return Bytes(good.begin(), good.begin() + h - 1); }, "shorter than its header"},
      {"header byte changed", [&] { Bytes b = good; b[150] ^= 0x40; return b; }, "header checksum"},
      {"checksum field changed", [&] { Bytes b = good; b[91] ^= 0x01; return b; }, "header checksum"},
      {"extra byte", [&] { Bytes b = good; b.push_back('\n'); return b; }, "file size"},
      {"one byte missing", [&] { return Bytes(good.begin(), good.end() - 1); }, "file size"},
      {"payload length changed and resealed",
       [&] { Bytes b = good; StoreLe32(b.data() + 4, 39999); ResealCrcFileHeader(b); return b; }, "file size"},
      {"bit flipped in first block", [&] { Bytes b = good; b[h + 10] ^= 0x01; return b; }, "block 0 checksum"},
      {"bit flipped in last block", [&] { Bytes b = good; b.back() ^= 0x80; return b; }, "block 2 checksum"},
      {"block checksum changed and resealed",
       [&] { Bytes b = good; b[kBlockTableOffset + 2] ^= 1; ResealCrcFileHeader(b); return b; }, "block 1 checksum"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenBytes(c.make(), &error)) << c.name;
    // Every malformed file gives kErrorFormat, which is distinct from kErrorOpen for paths that
    // cannot be opened, and leaves the object closed.
    EXPECT_EQ(m_file.ErrorCode(), CCrcFile::kErrorFormat) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(m_file.IsOpen());
  }
}

TEST_F(CrcFileTest, EveryHeaderByteOutsideTheChecksumIsProtected) {
  // A 260-byte header has padding after its block table; flipping a bit in any header byte except
  // the two checksum bytes, padding included, must be refused.
  const Bytes good = Build(TextPayload(500), 260);
  for (std::size_t i = 0; i < 260; ++i) {
    if (i == kHeaderChecksumOffset || i == kHeaderChecksumOffset + 1) continue;
    Bytes b = good;
    b[i] ^= 0x10;
    EXPECT_FALSE(OpenBytes(b)) << "offset " << i;
  }
}

// A header whose block table would reach past its end must be refused even when
// every other check passes. Here the checksums that would lie beyond the header
// are 0x0000, the very values a reader that looks past the header into a zeroed
// buffer would find.
TEST_F(CrcFileTest, HeaderTooShortForItsBlockTableIsRefused) {
  std::string payload = TextPayload(2 * 16384);  // three checksums: needs 198 bytes
  // Make the second block's CRC 0x0000 by choosing its last two bytes.
  const auto* data = reinterpret_cast<const std::uint8_t*>(payload.data());
  // The register starts at 0xFFFF and runs over the second block minus its last two bytes. All
  // 65536 values for those two bytes are then tried; the block's CRC is the complement of the
  // register, so 0 is reached when ~crc is 0.
  const std::uint16_t prefix = Crc16UpdateBlock(0xFFFF, data + 16384, 16384 - 2);
  bool found = false;
  for (unsigned v = 0; v < 65536 && !found; ++v) {
    std::uint16_t crc = Crc16Update(prefix, static_cast<std::uint8_t>(v));
    crc = Crc16Update(crc, static_cast<std::uint8_t>(v >> 8));
    if (static_cast<std::uint16_t>(~crc) == 0) {
      payload[payload.size() - 2] = static_cast<char>(v & 0xFF);
      payload[payload.size() - 1] = static_cast<char>(v >> 8);
      found = true;
    }
  }
  ASSERT_TRUE(found);
  const Bytes full = Build(payload);
  ASSERT_EQ(LoadLe32(full.data()), 198u);
  ASSERT_EQ(LoadLe16(full.data() + kBlockTableOffset + 2), 0x0000);
  ASSERT_TRUE(OpenBytes(full)) << m_file.LastErrorText();

  // The forged file keeps only the first 194 header bytes, room for one checksum, and its length
  // is restamped as 194. The second and third checksums, both 0x0000, would therefore lie past the
  // header's end.
  Bytes shortHeader(194 + payload.size());
  std::copy(full.begin(), full.begin() + 194, shortHeader.begin());
  std::copy(payload.begin(), payload.end(), shortHeader.begin() + 194);
  StoreLe32(shortHeader.data(), 194);
  ResealCrcFileHeader(shortHeader);
  std::string error;
  EXPECT_FALSE(OpenBytes(shortHeader, &error));
  EXPECT_EQ(m_file.ErrorCode(), CCrcFile::kErrorFormat);
  EXPECT_NE(error.find("too short for its 3 block checksums"), std::string::npos) << error;

  Bytes unused;
  // The writer refuses the same too-short header length.
  EXPECT_FALSE(BuildCrcFile(payload, unused, 194));
}

TEST_F(CrcFileTest, PathsThatAreNotReadableRegularFilesFailToOpen) {
  const std::string fifo = m_dir.File("fifo.bin");
  // The FIFO is a path that exists but is not a regular file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {m_dir.File("missing.bin"), m_dir.Path(), fifo}) {
    EXPECT_FALSE(m_file.Open(path)) << path;  // must not block on the FIFO
    EXPECT_EQ(m_file.ErrorCode(), CCrcFile::kErrorOpen) << path;
    EXPECT_FALSE(m_file.LastErrorText().empty());
  }
}

TEST_F(CrcFileTest, SeekAndReadStayWithinThePayload) {
  const std::string payload = TextPayload(20000);
  ASSERT_TRUE(OpenBytes(Build(payload, 1000)));
  char buffer[64];
  // Seek offsets are relative to the payload, not the file; the 1000-byte header is invisible.
  // Seek returns the new payload position, or -1.
  EXPECT_EQ(m_file.Seek(0, CCrcFile::SeekOrigin::kBegin), 0);
  ASSERT_EQ(m_file.Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), payload.substr(0, 5));
  EXPECT_EQ(m_file.Seek(0, CCrcFile::SeekOrigin::kCurrent), 5);
  EXPECT_EQ(m_file.Seek(10, CCrcFile::SeekOrigin::kCurrent), 15);
  ASSERT_EQ(m_file.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), payload.substr(15, 3));
  // Positions inside the header are refused and leave the position alone.
  EXPECT_EQ(m_file.Seek(-1, CCrcFile::SeekOrigin::kBegin), -1);
  EXPECT_EQ(m_file.Seek(-100, CCrcFile::SeekOrigin::kCurrent), -1);
  // kEnd counts from the payload's end: -20001 would land one byte before the payload, while -4
  // gives 19996.
  EXPECT_EQ(m_file.Seek(-20001, CCrcFile::SeekOrigin::kEnd), -1);
  EXPECT_EQ(m_file.Seek(0, CCrcFile::SeekOrigin::kCurrent), 18);
  EXPECT_EQ(m_file.Seek(-4, CCrcFile::SeekOrigin::kEnd), 19996);
  // Read returns what is left, here 4 bytes, even when the buffer is larger, and 0 at the end of
  // the payload.
  EXPECT_EQ(m_file.Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), payload.substr(19996));
  EXPECT_EQ(m_file.Read(buffer, sizeof buffer), 0u);
  // Reading in odd-sized chunks reassembles the payload.
  m_file.Seek(0, CCrcFile::SeekOrigin::kBegin);
  std::string chunks;
  for (std::size_t n; (n = m_file.Read(buffer, 37)) > 0;) chunks.append(buffer, n);
  EXPECT_EQ(chunks, payload);
}

TEST_F(CrcFileTest, ClosedOrRefusedObjectReadsNothingAndCanBeReused) {
  const std::string first = TextPayload(300, 1), second = TextPayload(700, 2);
  const std::string firstPath = Put(Build(first), "a.bin");
  const std::string secondPath = Put(Build(second), "b.bin");
  Bytes damaged = Build(second);
  damaged.back() ^= 1;
  const std::string damagedPath = Put(damaged, "c.bin");

  ASSERT_TRUE(m_file.Open(firstPath));
  // A second Open on the same object closes the first file itself.
  ASSERT_TRUE(m_file.Open(secondPath));  // reopening closes the first
  std::string read;
  ASSERT_TRUE(m_file.ReadPayload(read));
  EXPECT_EQ(read, second);

  // A failed Open leaves the object closed, so Read, GetHeader, ReadPayload and Seek all fail
  // until a file opens.
  EXPECT_FALSE(m_file.Open(damagedPath));
  char buffer[8];
  std::uint8_t header[kPublicHeaderSize];
  EXPECT_EQ(m_file.Read(buffer, sizeof buffer), 0u);
  EXPECT_FALSE(m_file.GetHeader(header));
  EXPECT_FALSE(m_file.ReadPayload(read));
  EXPECT_EQ(m_file.Seek(0, CCrcFile::SeekOrigin::kBegin), -1);

  ASSERT_TRUE(m_file.Open(firstPath));
  // A successful Open resets ErrorCode after the earlier failure.
  EXPECT_EQ(m_file.ErrorCode(), CCrcFile::kErrorNone);
  m_file.Close();
  EXPECT_FALSE(m_file.IsOpen());
  EXPECT_EQ(m_file.Read(buffer, sizeof buffer), 0u);
}

TEST(CrcFileWriter, RefusesHeaderLengthsItCannotProduce) {
  Bytes out = {1, 2, 3};
  for (std::uint32_t h : {1u, 193u, 10241u}) {
    // Lengths of 1 and 193 are below 194 and 10241 is above 10240. Each is refused, and the output
    // vector, which held three bytes, is emptied.
    EXPECT_FALSE(BuildCrcFile("abc", out, h)) << h;
    EXPECT_TRUE(out.empty());
  }
  // A payload needing more checksums than the largest header holds.
  EXPECT_FALSE(BuildCrcFile(std::string(5024u * 16384u, 'x'), out));
  EXPECT_TRUE(BuildCrcFile(std::string(5023u * 16384u, 'x'), out));
  EXPECT_EQ(LoadLe32(out.data()), 10240u);
}

}  // namespace
}  // namespace zel
