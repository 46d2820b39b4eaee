/*
 * Exercises CFirmwarePackage against images made by BuildPackage. Each test builds a spec,
 * serializes it and feeds the bytes through SetPath, SetResource or SetMemory, then calls Parse
 * and checks the kind, version text, unit headers and data views against the builder's recorded
 * placements. A valid image is a 92-byte prelude holding the version text, followed by units. Each
 * unit is a 98-byte fixed header, a table of 2-byte block CRCs and the data, with padding that the
 * last unit may omit. Failure tests damage one byte or field and expect Parse to report the unit,
 * block and offset of the first fault. Other tests pin down repeated parsing, Reset and move
 * semantics.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "package/package_test_util.h"
#include "platform/resources.h"

namespace zel {
namespace {

using test::TempDir;
using test::WriteInto;
using test::Unit;

// Three wireless units covering the block and padding shapes: an exact multiple
// of the block size with no padding, a short last block with padding, and a
// single short block (one-entry table, HeaderLength 100, 2 bytes of padding).
PackageSpec ShapesSpec() {
  PackageSpec layout;
  layout.versionText = "21.260.00.01.000";
  // The second unit's last block holds only 5 bytes. The third unit's 100-byte header plus 3190
  // data bytes is 3290 bytes, followed by the 2 padding bytes checked in the test below.
  layout.units = {Unit(UNIT_MAGIC_WIRELESS, 0x100, 3 * 4096),
                Unit(UNIT_MAGIC_WIRELESS, 0x550103, 2 * 4096 + 5),
                Unit(UNIT_MAGIC_WIRELESS, 0x66, 3190)};
  return layout;
}

// Parses `bytes` from each kind of source and checks the same result each time.
class PackageSources : public ::testing::Test {
 protected:
  enum Source { kFile, kResource, kMemory };

  // m_Bytes keeps its own copy because the resource and memory sources leave the package reading
  // from that buffer; the test checks GetBase against m_Bytes.data(). The copy must therefore
  // outlive each package, while the file source instead writes the bytes to pkg.bin in the temp
  // dir.
  void Load(CFirmwarePackage& package, Source source, const std::vector<std::uint8_t>& bytes) {
    m_Bytes = bytes;
    switch (source) {
      case kFile: package.SetPath(WriteInto(m_Dir, "pkg.bin", bytes)); break;
      case kResource:
        RegisterResource("BINARY", 4711, m_Bytes.data(), m_Bytes.size());
        package.SetResource(4711);
        break;
      case kMemory: package.SetMemory(m_Bytes); break;
    }
  }

  // Unregistering id 4711 here keeps any later test from finding a registration that points into
  // this fixture's buffer.
  void TearDown() override { RegisterResource("BINARY", 4711, nullptr, 0); }  // m_Bytes dies with us

  TempDir m_Dir;
  std::vector<std::uint8_t> m_Bytes;
};

TEST_F(PackageSources, ParsesEveryUnitShapeFromFileResourceAndMemory) {
  const BuiltPackage built = BuildPackage(ShapesSpec());
  // endOffset includes padding: unit 0 fills three whole blocks and gets none, while unit 2 ends
  // 3192 bytes after its data starts, 2 past its 3190 data bytes.
  EXPECT_EQ(built.units[0].endOffset, built.units[0].dataOffset + 3 * 4096);  // no padding
  EXPECT_EQ(built.units[2].endOffset - built.units[2].dataOffset - 3190, 2u);

  // Each source gets a fresh package in its own iteration, and SCOPED_TRACE tags any failure with
  // the source's enum value.
  for (Source source : {kFile, kResource, kMemory}) {
    SCOPED_TRACE(source);
    CFirmwarePackage package;
    Load(package, source, built.bytes);
    ASSERT_TRUE(package.Parse()) << package.LastError();
    EXPECT_TRUE(package.IsParsed());
    EXPECT_EQ(package.GetKind(), PACKAGE_WIRELESS);
    EXPECT_EQ(package.GetVersionText(), "21.260.00.01.000");
    EXPECT_TRUE(package.LastError().empty());
    // Only a resource source reports an id; file and memory sources report 0.
    EXPECT_EQ(package.GetResourceId(), source == kResource ? 4711 : 0);
    ASSERT_EQ(package.GetUnitCount(), 3);
    EXPECT_EQ(package.GetTotalDataLength(), 3u * 4096 + 2 * 4096 + 5 + 3190);

    const std::uint32_t types[] = {0x100, 0x550103, 0x66};
    // HeaderLength counts the fixed 98 bytes plus 2 per block CRC: 12288 and 8197 bytes both need
    // 3 blocks of 4096, giving 104, and 3190 bytes need 1 block, giving 100.
    const std::uint32_t headerLengths[] = {98 + 6, 98 + 6, 100};
    for (int i = 0; i < 3; ++i) {
      const PackageUnit& unit = package.GetUnit(i);
      const UnitPlacement& place = built.units[static_cast<std::size_t>(i)];
      EXPECT_EQ(unit.Magic, UNIT_MAGIC_WIRELESS);
      EXPECT_EQ(unit.UnitType, types[i]);
      EXPECT_EQ(unit.DataLength, place.dataLength);
      EXPECT_EQ(unit.BlockSize, 4096u);
      EXPECT_EQ(unit.HeaderLength, headerLengths[i]);
      EXPECT_EQ(unit.Reserved, 1u);
      EXPECT_EQ(FieldText(unit.BuildDate), "2024.03.18");
      EXPECT_EQ(FieldText(unit.UnitVersion), "1.0.0");
      // The location covers only the data span, excluding header, CRC table and padding.
      EXPECT_EQ(package.GetUnitLocation(i).Offset, place.dataOffset);
      EXPECT_EQ(package.GetUnitLocation(i).Length, place.dataLength);
      // Served from the source itself, not from a copy.
      auto data = package.GetUnitData(i);
      EXPECT_EQ(data.data(), package.GetBase() + place.dataOffset);
      EXPECT_EQ(0, std::memcmp(data.data(), built.bytes.data() + place.dataOffset, place.dataLength));
    }
    // A file source is loaded from disk rather than from m_Bytes, so only the other two sources
    // can be compared with m_Bytes by address.
    if (source != kFile) {
      EXPECT_EQ(package.GetBase(), m_Bytes.data());
    }
  }
}

// A mix of magics still parses: the kind follows unit 0's magic alone, and the unit count includes
// every unit whatever its magic.
TEST(FirmwarePackage, KindComesFromTheFirstUnitOnly) {
  struct Case {
    std::vector<std::uint32_t> magics;
    int kind;
  } cases[] = {
      {{UNIT_MAGIC_ROUTER}, PACKAGE_ROUTER},
      {{UNIT_MAGIC_ROUTER, UNIT_MAGIC_WIRELESS}, PACKAGE_ROUTER},
      {{UNIT_MAGIC_WIRELESS, UNIT_MAGIC_ROUTER}, PACKAGE_WIRELESS},
  };
  for (const Case& c : cases) {
    PackageSpec layout;
    for (std::uint32_t magic : c.magics) layout.units.push_back(Unit(magic, 0x101, 14601));
    BuiltPackage built = BuildPackage(layout);
    CFirmwarePackage package;
    package.SetMemory(built.bytes);
    ASSERT_TRUE(package.Parse()) << package.LastError();
    EXPECT_EQ(package.GetKind(), c.kind);
    EXPECT_EQ(package.GetUnitCount(), static_cast<int>(c.magics.size()));
  }
}

TEST(FirmwarePackage, VersionTextIsBoundedByThePrelude) {
  // The version field holds 84 bytes: 83 characters leave room for a NUL, while 84 characters fill
  // it with none, so the parser must stop at the field's end instead of at a terminator.
  const std::string text83(83, '7');
  const std::string text84(84, '8');
  struct Case {
    std::string prelude;
    std::string expected;
  } cases[] = {
      {"", "No version"},
      {"21.260", "21.260"},
      {text83, text83},                  // longest text with its NUL
      {text84, text84},                  // no NUL in the prelude: text runs to its end
      {text84 + "overflow", text84},     // the builder cuts; the parser never reads past 92
  };
  for (const Case& c : cases) {
    PackageSpec layout = UniformPackageSpec(PACKAGE_ROUTER, c.prelude, 1, 100);
    BuiltPackage built = BuildPackage(layout);
    CFirmwarePackage package;
    package.SetMemory(built.bytes);
    // Before Parse the version text is empty; after it an empty field reads as "No version".
    EXPECT_EQ(package.GetVersionText(), "");  // not parsed yet
    ASSERT_TRUE(package.Parse()) << package.LastError();
    EXPECT_EQ(package.GetVersionText(), c.expected);
  }
}

// Rewrites unit `index`'s header through `edit` and seals it with a valid CRC.
void EditHeader(BuiltPackage& built, std::size_t index, const std::function<void(PackageUnit&)>& edit) {
  // The edit is applied to a decoded copy and re-encoded in place. Resealing the header CRC
  // afterwards lets Parse get past the CRC check, so it fails on the field under test instead.
  std::uint8_t* raw = built.bytes.data() + built.units[index].headerOffset;
  PackageUnit unit = DecodeUnitHeader(raw);
  edit(unit);
  EncodeUnitHeader(unit, raw);
  SealUnitHeader(raw);
}

// Each row names one kind of damage to a valid image and where Parse must report it. block is -1
// when the fault lies in a header, table or size check rather than in one block's data.
struct FailureCase {
  const char* name;
  std::function<void(BuiltPackage&)> damage;
  int unit;   // expected fault coordinates
  int block;
  const char* words;  // expected in the error text
};

// Every row rebuilds the image from scratch, so damage from one row never carries into another.
class ParseFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailures, AreRejectedWithTheirPlace) {
  const FailureCase& c = GetParam();
  PackageSpec layout = ShapesSpec();
  // The 40-byte unit in 4-byte blocks has ten blocks, so its CRC table holds ten 2-byte entries
  // and its HeaderLength is 98 + 20 = 118.
  layout.units.push_back(Unit(UNIT_MAGIC_WIRELESS, 0x107, 40, 4));  // many small blocks
  BuiltPackage built = BuildPackage(layout);
  // Damage flips a byte, re-edits a header or resizes the image. The truncations cut unit 3 one
  // byte short of its 98-byte header (+97), partway into its 20-byte table, or partway into its 40
  // data bytes.
  c.damage(built);

  CFirmwarePackage package;
  package.SetMemory(built.bytes);
  // A failed parse reports no kind and no version even though the units before the fault were
  // read.
  EXPECT_FALSE(package.Parse());
  EXPECT_FALSE(package.IsParsed());
  EXPECT_EQ(package.GetKind(), PACKAGE_NONE);
  EXPECT_EQ(package.GetVersionText(), "");
  EXPECT_EQ(package.LastFault().unit, c.unit) << package.LastError();
  EXPECT_EQ(package.LastFault().block, c.block) << package.LastError();
  EXPECT_NE(package.LastError().find(c.words), std::string::npos) << package.LastError();
  // Units before the faulty one stay listed for diagnostics.
  if (c.unit >= 0) {
    EXPECT_EQ(package.GetUnitCount(), c.unit);
  }
}

// XOR with 0x40 always changes the byte, so the damaged image differs from the valid one at
// exactly one offset.
void FlipByte(BuiltPackage& built, std::uint64_t offset) { built.bytes[offset] ^= 0x40; }

// The block rows flip unit 1 at 4095, 4096 and 2*4096+4: the last byte of block 0, the first of
// block 1 and the last of the 5-byte block 2. Damage to table entry 7 at tableOffset + 14 is
// blamed on block 7. DataBeyondEnd keeps HeaderLength 100 consistent with a single 0xFFFFFFFF-byte
// block, so only the data read overruns. Twelve trailing zeros are too few for another header; 300
// hold one that fails its CRC.
const FailureCase kFailures[] = {
    {"HeaderCrc", [](BuiltPackage& b) { FlipByte(b, b.units[1].headerOffset + 13); }, 1, -1, "header CRC mismatch"},
    {"HeaderCrcField", [](BuiltPackage& b) { FlipByte(b, b.units[0].headerOffset + 92); }, 0, -1,
     "header CRC mismatch"},
    {"UnknownMagic", [](BuiltPackage& b) { EditHeader(b, 2, [](PackageUnit& u) { u.Magic = 0x30524449; }); }, 2,
     -1, "unknown magic 0x30524449"},
    {"ZeroBlockSize", [](BuiltPackage& b) { EditHeader(b, 1, [](PackageUnit& u) { u.BlockSize = 0; }); }, 1, -1,
     "block size is 0"},
    {"ZeroDataLength", [](BuiltPackage& b) { EditHeader(b, 0, [](PackageUnit& u) { u.DataLength = 0; }); }, 0, -1,
     "data length is 0"},
    {"HeaderLengthOff", [](BuiltPackage& b) { EditHeader(b, 3, [](PackageUnit& u) { u.HeaderLength += 2; }); }, 3,
     -1, "header length"},
    // 98 + 2 x 2^31 wraps to 98 in 32 bits; the parser must not be fooled into a
    // 4 GiB CRC walk.
    {"HeaderLengthWrap",
     [](BuiltPackage& b) {
       // HeaderLength stays at 98 so that a check done in 32 bits would find it matching.
       EditHeader(b, 0, [](PackageUnit& u) {
         u.BlockSize = 1;
         u.DataLength = 0x80000000u;
         u.HeaderLength = 98;
       });
     },
     0, -1, "header length"},
    {"TableBeyondEnd",
     [](BuiltPackage& b) {
       // Here the header length is consistent: 0xFFFFF000 / 4096 = 0xFFFFF blocks need 2 * 0xFFFFF
       // table bytes, about 2 MiB, far past the image's end.
       EditHeader(b, 3, [](PackageUnit& u) {
         u.DataLength = 0xFFFFF000u;
         u.BlockSize = 4096;
         u.HeaderLength = 98 + 2 * 0xFFFFF;
       });
     },
     3, -1, "block CRC table truncated"},
    {"DataBeyondEnd",
     [](BuiltPackage& b) { EditHeader(b, 2, [](PackageUnit& u) { u.BlockSize = 0xFFFFFFFFu; u.DataLength = 0xFFFFFFFFu; u.HeaderLength = 100; }); },
     2, -1, "data truncated"},
    {"FirstDataByte", [](BuiltPackage& b) { FlipByte(b, b.units[0].dataOffset); }, 0, 0, "block 0 CRC mismatch"},
    {"LastByteOfBlock0", [](BuiltPackage& b) { FlipByte(b, b.units[1].dataOffset + 4095); }, 1, 0,
     "block 0 CRC mismatch"},
    {"FirstByteOfBlock1", [](BuiltPackage& b) { FlipByte(b, b.units[1].dataOffset + 4096); }, 1, 1,
     "block 1 CRC mismatch"},
    {"ShortLastBlock", [](BuiltPackage& b) { FlipByte(b, b.units[1].dataOffset + 2 * 4096 + 4); }, 1, 2,
     "block 2 CRC mismatch"},
    {"CrcTableEntry", [](BuiltPackage& b) { FlipByte(b, b.units[3].tableOffset + 2 * 7); }, 3, 7,
     "block 7 CRC mismatch"},
    {"TruncatedData", [](BuiltPackage& b) { b.bytes.resize(b.units[3].dataOffset + 20); }, 3, -1,
     "data truncated"},
    {"TruncatedTable", [](BuiltPackage& b) { b.bytes.resize(b.units[3].tableOffset + 5); }, 3, -1,
     "block CRC table truncated"},
    {"TruncatedHeader", [](BuiltPackage& b) { b.bytes.resize(b.units[3].headerOffset + 97); }, 3, -1,
     "header truncated"},
    {"ShortTrailingBytes", [](BuiltPackage& b) { b.bytes.resize(b.bytes.size() + 12, 0); }, 4, -1,
     "header truncated"},
    {"LongTrailingBytes", [](BuiltPackage& b) { b.bytes.resize(b.bytes.size() + 300, 0); }, 4, -1,
     "header CRC mismatch"},
};

// The name generator turns each row into its own test, such as
// Package/ParseFailures.HeaderCrc/HeaderCrc.
INSTANTIATE_TEST_SUITE_P(Package, ParseFailures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwarePackage, FaultTextNamesUnitBlockAndOffset) {
  BuiltPackage built = BuildPackage(ShapesSpec());
  // The byte flipped is 100 bytes into block 1 of unit 1, yet the fault offset expected is this
  // block start. rfind(expected, 0) == 0 requires the error text to begin with that prefix.
  const std::uint64_t offset = built.units[1].dataOffset + 4096;
  built.bytes[offset + 100] ^= 1;
  CFirmwarePackage package;
  package.SetMemory(built.bytes);
  ASSERT_FALSE(package.Parse());
  char expected[64];
  std::snprintf(expected, sizeof(expected), "unit 1: block 1 CRC mismatch at offset 0x%llx",
                static_cast<unsigned long long>(offset));
  EXPECT_EQ(package.LastError().rfind(expected, 0), 0u) << package.LastError();
  EXPECT_EQ(package.LastFault().offset, offset);
}

TEST(FirmwarePackage, SourcesThatCannotBeAPackage) {
  TempDir dir;
  std::vector<std::uint8_t> valid = BuildPackage(UniformPackageSpec(PACKAGE_ROUTER, "1.2.3.", 1, 10)).bytes;
  // One 10-byte unit gives 92 + 98 + 2 + 10 = 202 bytes, plus 2 of padding = 204, which is
  // PACKAGE_MIN_SIZE (190, the prelude plus one header) + 14.
  ASSERT_EQ(valid.size(), PACKAGE_MIN_SIZE + 2 + 12);
  // One byte under the minimum must fail the size check, while an all-zero image of exactly the
  // minimum passes it and fails on the first header's CRC.
  std::vector<std::uint8_t> tooSmall(valid.begin(), valid.begin() + PACKAGE_MIN_SIZE - 1);
  std::vector<std::uint8_t> zeros(PACKAGE_MIN_SIZE, 0);
  // A directory named like a package must be refused as not a regular file.
  std::filesystem::create_directory(dir.File("folder.bin"));

  // Each path must fail with its words in LastError and leave the kind unset. The two shortest
  // paths, "/a.bin" and "", are expected to give "too short" rather than an open error.
  struct Case {
    std::string path;
    const char* words;
  } cases[] = {
      {dir.File("missing.bin"), "cannot open"},
      {dir.File("folder.bin"), "not a regular file"},
      {WriteInto(dir, "empty.bin", {}), "is empty"},
      {WriteInto(dir, "small.bin", tooSmall), "at least 190"},
      {WriteInto(dir, "zeros.bin", zeros), "header CRC mismatch"},
      {"/a.bin", "too short"},
      {"", "too short"},
  };
  for (const Case& c : cases) {
    CFirmwarePackage package;
    package.SetPath(c.path);
    EXPECT_FALSE(package.Parse()) << c.path;
    EXPECT_NE(package.LastError().find(c.words), std::string::npos) << c.path << ": " << package.LastError();
    EXPECT_EQ(package.GetKind(), PACKAGE_NONE);
  }

  // An unregistered id fails with a message naming the id. A registered but undersized resource
  // fails the same size check as a file, and its registration is removed while tooSmall is still
  // alive.
  CFirmwarePackage package;
  package.SetResource(4799);  // never registered
  EXPECT_FALSE(package.Parse());
  EXPECT_NE(package.LastError().find("no package resource 4799"), std::string::npos) << package.LastError();
  RegisterResource("BINARY", 4798, tooSmall.data(), tooSmall.size());
  package.SetResource(4798);
  EXPECT_FALSE(package.Parse());
  EXPECT_NE(package.LastError().find("at least 190"), std::string::npos) << package.LastError();
  RegisterResource("BINARY", 4798, nullptr, 0);
}

TEST(FirmwarePackage, LastUnitMayLackItsPadding) {
  // 98 + 2 + 5 = 105 bytes: three bytes of padding after the only unit.
  BuiltPackage built = BuildPackage(UniformPackageSpec(PACKAGE_WIRELESS, "", 1, 5));
  ASSERT_EQ(built.bytes.size(), PACKAGE_PRELUDE_SIZE + 108);
  // Cuts of 3, 2 and 0 bytes remove all, part or none of the padding after the only unit; each
  // must parse, since no header, table or data byte is lost.
  for (std::size_t cut : {3u, 2u, 0u}) {
    std::vector<std::uint8_t> bytes(built.bytes.begin(), built.bytes.end() - static_cast<long>(cut));
    CFirmwarePackage package;
    package.SetMemory(bytes);
    EXPECT_TRUE(package.Parse()) << cut << ": " << package.LastError();
    EXPECT_EQ(package.GetVersionText(), "No version");
  }
}

TEST(FirmwarePackage, ParseIsIdempotentAndSourceChangesForceANewParse) {
  TempDir dir;
  std::string router = WriteInto(dir, "router.bin", test::SmallPackage(PACKAGE_ROUTER, "1.1.1."));
  std::string wireless = WriteInto(dir, "wireless.bin", test::SmallPackage(PACKAGE_WIRELESS, "2.2.2."));

  CFirmwarePackage package;
  package.SetPath(router);
  ASSERT_TRUE(package.Parse());
  const std::uint8_t* base = package.GetBase();
  // A second Parse on a parsed package succeeds without reloading, so the base pointer is
  // unchanged.
  EXPECT_TRUE(package.Parse());
  EXPECT_EQ(package.GetBase(), base);  // not mapped again

  package.SetPath(wireless);
  // SetPath drops the earlier parse results until Parse runs again on the new source.
  EXPECT_FALSE(package.IsParsed());
  EXPECT_EQ(package.GetVersionText(), "");
  ASSERT_TRUE(package.Parse());
  EXPECT_EQ(package.GetKind(), PACKAGE_WIRELESS);
  EXPECT_EQ(package.GetVersionText(), "2.2.2.");
  EXPECT_EQ(package.GetPath(), wireless);

  package.Reset();
  // Reset clears the parse and releases the base but keeps the selected source, so Parse can run
  // again.
  EXPECT_FALSE(package.IsParsed());
  EXPECT_EQ(package.GetBase(), nullptr);
  EXPECT_EQ(package.GetUnitCount(), 0);
  EXPECT_EQ(package.GetKind(), PACKAGE_NONE);
  EXPECT_EQ(package.GetPath(), wireless);  // the source stays selected
  EXPECT_TRUE(package.Parse());

  // An index outside the list gives an empty unit rather than a wild read.
  EXPECT_EQ(package.GetUnit(5).DataLength, 0u);
  EXPECT_EQ(package.GetUnit(-1).Magic, 0u);
  EXPECT_TRUE(package.GetUnitData(2).empty());
}

TEST(FirmwarePackage, MoveAssignmentTransfersTheViewAndEmptiesTheSource) {
  TempDir dir;
  std::vector<std::uint8_t> routerBytes = test::SmallPackage(PACKAGE_ROUTER, "1.1.1.");
  std::string router = WriteInto(dir, "router.bin", routerBytes);
  std::string wireless = WriteInto(dir, "wireless.bin", test::SmallPackage(PACKAGE_WIRELESS, "2.2.2."));

  CFirmwarePackage target;
  target.SetPath(wireless);
  ASSERT_TRUE(target.Parse());
  {
    CFirmwarePackage source;
    source.SetPath(router);
    ASSERT_TRUE(source.Parse());
    const std::uint8_t* base = source.GetBase();

    // The target's own wireless view is replaced, and the source is left with no base, no parse
    // results, and no path or resource id.
    target = std::move(source);
    EXPECT_EQ(target.GetBase(), base);
    EXPECT_EQ(source.GetBase(), nullptr);  // NOLINT(bugprone-use-after-move): the state is specified
    EXPECT_FALSE(source.IsParsed());
    EXPECT_EQ(source.GetKind(), PACKAGE_NONE);
    EXPECT_EQ(source.GetUnitCount(), 0);
    EXPECT_EQ(source.GetPath(), "");
    EXPECT_EQ(source.GetResourceId(), 0);
  }  // the moved-from package is destroyed; the view must survive in the target
  EXPECT_TRUE(target.IsParsed());
  EXPECT_EQ(target.GetKind(), PACKAGE_ROUTER);
  EXPECT_EQ(target.GetPath(), router);
  EXPECT_EQ(target.GetVersionText(), "1.1.1.");
  auto data = target.GetUnitData(1);
  ASSERT_EQ(data.size(), 5000u);
  // Data read through the target after the source's destruction still matches the file, so the
  // moved view stays readable.
  EXPECT_EQ(0, std::memcmp(data.data(), routerBytes.data() + target.GetUnitLocation(1).Offset, data.size()));

  // Move construction empties its source the same way as move assignment.
  CFirmwarePackage constructed(std::move(target));
  EXPECT_TRUE(constructed.IsParsed());
  EXPECT_FALSE(target.IsParsed());  // NOLINT(bugprone-use-after-move)

  CFirmwarePackage& alias = constructed;
  constructed = std::move(alias);  // self-move keeps the package
  EXPECT_TRUE(constructed.IsParsed());
}

}  // namespace
}  // namespace zel
