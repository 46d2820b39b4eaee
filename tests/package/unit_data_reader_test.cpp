/*
 * Tests that CUnitDataReader splits each unit of a parsed CFirmwarePackage into fixed-size chunks
 * that point straight into the package memory, and that it refuses units that do not exist. A
 * reader is built over a package and a chunk size. SelectUnit picks a unit, and NextChunk then
 * yields spans until it returns an empty one. ChunkCount and Remaining report counts for the
 * reader.
 */
#include <gtest/gtest.h>

#include <vector>

#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "package/package_test_util.h"
#include "package/unit_data_reader.h"

namespace zel {
namespace {

using test::Unit;

TEST(UnitDataReader, ChunksCoverEachUnitExactlyStraightFromTheMapping) {
  PackageSpec layout;
  // Lengths sit around both chunk sizes: at 14600, 14601 gives 14600 then 1; at 4096, 14600 is
  // 3×4096 + 2312 and 4097 is 4096 + 1.
  layout.units = {Unit(UNIT_MAGIC_ROUTER, 0x100, 14600), Unit(UNIT_MAGIC_ROUTER, 0x101, 14601),
                Unit(UNIT_MAGIC_ROUTER, 0x102, 4097), Unit(UNIT_MAGIC_ROUTER, 0x104, 1)};
  BuiltPackage built = BuildPackage(layout);
  CFirmwarePackage package;
  package.SetMemory(built.bytes);
  ASSERT_TRUE(package.Parse()) << package.LastError();

  struct Case {
    std::uint32_t chunkSize;
    std::vector<std::vector<std::uint32_t>> chunksPerUnit;
  } cases[] = {
      {14600, {{14600}, {14600, 1}, {4097}, {1}}},
      {4096, {{4096, 4096, 4096, 2312}, {4096, 4096, 4096, 2313}, {4096, 1}, {1}}},
  };
  for (const Case& c : cases) {
    CUnitDataReader reader(package, c.chunkSize);
    for (int unit = 0; unit < package.GetUnitCount(); ++unit) {
      SCOPED_TRACE(testing::Message() << "chunk " << c.chunkSize << " unit " << unit);
      const auto& expected = c.chunksPerUnit[static_cast<std::size_t>(unit)];
      EXPECT_EQ(reader.ChunkCount(unit), expected.size());
      ASSERT_TRUE(reader.SelectUnit(unit));
      // Start of this unit's data inside the built bytes; each chunk must begin exactly where the
      // previous one ended.
      const std::uint8_t* next = built.bytes.data() + built.units[static_cast<std::size_t>(unit)].dataOffset;
      for (std::uint32_t length : expected) {
        auto chunk = reader.NextChunk();
        ASSERT_EQ(chunk.size(), length);
        EXPECT_EQ(chunk.data(), next);  // the caller's bytes, no copy
        next += length;
      }
      // Past the last chunk, NextChunk returns an empty span and nothing remains.
      EXPECT_TRUE(reader.NextChunk().empty());
      EXPECT_EQ(reader.Remaining(), 0u);
    }
  }
}

TEST(UnitDataReader, RefusesUnitsThatDoNotExist) {
  BuiltPackage built = BuildPackage(UniformPackageSpec(PACKAGE_WIRELESS, "", 1, 100));
  CFirmwarePackage package;
  package.SetMemory(built.bytes);
  CUnitDataReader reader(package, 4096);
  EXPECT_FALSE(reader.SelectUnit(0));  // not parsed yet: no units
  ASSERT_TRUE(package.Parse());
  EXPECT_TRUE(reader.SelectUnit(0));
  EXPECT_FALSE(reader.SelectUnit(1));
  EXPECT_TRUE(reader.NextChunk().empty());
  EXPECT_EQ(reader.ChunkCount(1), 0u);
  EXPECT_EQ(reader.ChunkCount(-1), 0u);
  // With a chunk size of zero, the unit can still be selected, but ChunkCount is 0 and NextChunk
  // yields nothing.
  CUnitDataReader zero(package, 0);
  EXPECT_EQ(zero.ChunkCount(0), 0u);
  EXPECT_TRUE(zero.SelectUnit(0));
  EXPECT_TRUE(zero.NextChunk().empty());
}

}  // namespace
}  // namespace zel
