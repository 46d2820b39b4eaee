/*
 * Builds firmware packages in memory from a spec. PackageSize works out the exact byte count, and
 * BuildPackage allocates that many zeroed bytes and copies the version text into the prelude. It
 * then lays out each unit at a running offset as a sealed header, a CRC16 table and seeded
 * pseudo-random data. The returned placements let callers find every part without parsing.
 */
#include "package/package_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/crc16.h"
#include "platform/file_write.h"
#include "package/firmware_package.h"

namespace zel {
namespace {

template <std::size_t N>
void CopyText(std::array<char, N>& field, const std::string& text) {
  // Clearing first NUL-pads a short text; a text of N or more characters fills the field with no
  // NUL and is cut at N.
  field.fill('\0');
  std::memcpy(field.data(), text.data(), std::min(N, text.size()));
}

std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void FillPseudoRandom(std::uint8_t* out, std::size_t length, std::uint64_t seed) {
  std::uint64_t state = seed;
  while (length >= 8) {
    std::uint64_t word = SplitMix64(state);
    std::memcpy(out, &word, 8);
    out += 8;
    length -= 8;
  }
  // Fewer than 8 bytes left take the low bytes of one more word, lowest first; with none left that
  // word is drawn and unused.
  std::uint64_t word = SplitMix64(state);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

std::uint64_t PackageSize(const PackageSpec& layout) {
  std::uint64_t total = PACKAGE_PRELUDE_SIZE;
  for (const UnitSpec& u : layout.units) {
    PackageUnit probe;
    probe.DataLength = u.dataLength;
    probe.BlockSize = u.blockSize;
    std::uint64_t body = UNIT_HEADER_SIZE + 2 * probe.BlockCount() + u.dataLength;
    // The last unit is padded too; e.g. 10 data bytes in 4-byte blocks give 3 blocks and a body of
    // 98 + 6 + 10 = 114 bytes, rounded to 116.
    total += (body + 3) / 4 * 4;
  }
  return total;
}

BuiltPackage BuildPackage(const PackageSpec& layout) {
  BuiltPackage built;
  // Zero-filled, so prelude bytes 0..7, unused version bytes and all padding stay 0.
  built.bytes.assign(PackageSize(layout), 0);
  std::uint8_t* base = built.bytes.data();
  std::memcpy(base + PACKAGE_VERSION_OFFSET, layout.versionText.data(),
              std::min(layout.versionText.size(), PACKAGE_VERSION_FIELD));

  std::uint64_t offset = PACKAGE_PRELUDE_SIZE;
  for (std::size_t index = 0; index < layout.units.size(); ++index) {
    const UnitSpec& u = layout.units[index];
    PackageUnit unit;
    unit.Magic = u.magic;
    unit.Reserved = 1;
    CopyText(unit.HardwareId, u.hardwareId);
    unit.UnitType = u.type;
    unit.DataLength = u.dataLength;
    CopyText(unit.BuildDate, u.buildDate);
    CopyText(unit.BuildTime, u.buildTime);
    CopyText(unit.UnitVersion, u.unitVersion);
    unit.BlockSize = u.blockSize;
    const std::uint64_t blocks = unit.BlockCount();
    unit.HeaderLength = u.headerLength.value_or(static_cast<std::uint32_t>(UNIT_HEADER_SIZE + 2 * blocks));

    UnitPlacement place;
    place.headerOffset = offset;
    place.tableOffset = offset + UNIT_HEADER_SIZE;
    place.dataOffset = place.tableOffset + 2 * blocks;
    place.dataLength = u.dataLength;
    place.blockSize = u.blockSize;
    place.blockCount = blocks;
    place.endOffset = place.headerOffset + (UNIT_HEADER_SIZE + 2 * blocks + u.dataLength + 3) / 4 * 4;

    EncodeUnitHeader(unit, base + place.headerOffset);
    // Sealing after encoding makes the CRC cover the final bytes; the HeaderCrc in `unit` does not
    // matter, as the CRC takes that field as 0.
    SealUnitHeader(base + place.headerOffset);
    std::uint8_t* data = base + place.dataOffset;
    // Mixing in the unit index gives each unit its own stream.
    FillPseudoRandom(data, u.dataLength, layout.seed * 0x100000001B3ull + index);
    for (std::uint64_t block = 0; block < blocks; ++block) {
      std::uint64_t begin = block * u.blockSize;
      // The last block may be short: 10 bytes in 4-byte blocks give CRCs over 4, 4 and 2 bytes.
      std::uint64_t length = std::min<std::uint64_t>(u.blockSize, u.dataLength - begin);
      StoreLe16(base + place.tableOffset + 2 * block, Crc16(data + begin, length));
    }
    built.units.push_back(place);
    offset = place.endOffset;
  }
  return built;
}

PackageSpec UniformPackageSpec(int kind, const std::string& versionText, int count, std::uint32_t unitSize,
                               std::uint64_t seed) {
  PackageSpec layout;
  layout.versionText = versionText;
  layout.seed = seed;
  for (int i = 0; i < count; ++i) {
    UnitSpec unit;
    // Any kind other than PACKAGE_ROUTER gets the wireless magic.
    unit.magic = kind == PACKAGE_ROUTER ? UNIT_MAGIC_ROUTER : UNIT_MAGIC_WIRELESS;
    unit.type = 0x100 + static_cast<std::uint32_t>(i);
    unit.dataLength = unitSize;
    layout.units.push_back(unit);
  }
  return layout;
}

bool BuildPackageFile(const PackageSpec& layout, const std::string& path, std::string* error) {
  return WriteWholeFile(path, BuildPackage(layout).bytes, error);
}

}  // namespace zel
