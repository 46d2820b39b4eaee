/*
 * Converts unit headers between raw little-endian bytes and PackageUnit using the unit_field
 * offsets. It also computes and stores the header CRC, which both the builder and the checker rely
 * on.
 */
#include "package/package_unit.h"

#include <cstring>

#include "platform/byte_order.h"
#include "platform/crc16.h"

namespace zel {

std::uint64_t PackageUnit::BlockCount() const {
  if (BlockSize == 0 || DataLength == 0) return 0;
  // The 64-bit sum cannot wrap near 4 GiB; e.g. 10000 bytes in 4096-byte blocks give 3 blocks.
  return (std::uint64_t{DataLength} + BlockSize - 1) / BlockSize;
}

PackageUnit DecodeUnitHeader(const std::uint8_t* raw) {
  using namespace unit_field;
  PackageUnit unit;
  unit.Magic = LoadLe32(raw + kMagic);
  unit.HeaderLength = LoadLe32(raw + kHeaderLength);
  unit.Reserved = LoadLe32(raw + kReserved);
  // Text fields are copied raw, with their NULs and any bytes after them.
  std::memcpy(unit.HardwareId.data(), raw + kHardwareId, unit.HardwareId.size());
  unit.UnitType = LoadLe32(raw + kUnitType);
  unit.DataLength = LoadLe32(raw + kDataLength);
  std::memcpy(unit.BuildDate.data(), raw + kBuildDate, unit.BuildDate.size());
  std::memcpy(unit.BuildTime.data(), raw + kBuildTime, unit.BuildTime.size());
  std::memcpy(unit.UnitVersion.data(), raw + kUnitVersion, unit.UnitVersion.size());
  unit.HeaderCrc = LoadLe16(raw + kHeaderCrc);
  unit.BlockSize = LoadLe32(raw + kBlockSize);
  return unit;
}

void EncodeUnitHeader(const PackageUnit& unit, std::uint8_t* raw) {
  using namespace unit_field;
  StoreLe32(raw + kMagic, unit.Magic);
  StoreLe32(raw + kHeaderLength, unit.HeaderLength);
  StoreLe32(raw + kReserved, unit.Reserved);
  std::memcpy(raw + kHardwareId, unit.HardwareId.data(), unit.HardwareId.size());
  StoreLe32(raw + kUnitType, unit.UnitType);
  StoreLe32(raw + kDataLength, unit.DataLength);
  std::memcpy(raw + kBuildDate, unit.BuildDate.data(), unit.BuildDate.size());
  std::memcpy(raw + kBuildTime, unit.BuildTime.data(), unit.BuildTime.size());
  std::memcpy(raw + kUnitVersion, unit.UnitVersion.data(), unit.UnitVersion.size());
  StoreLe16(raw + kHeaderCrc, unit.HeaderCrc);
  StoreLe32(raw + kBlockSize, unit.BlockSize);
}

std::uint16_t ComputeUnitHeaderCrc(const std::uint8_t* raw) {
  using namespace unit_field;
  static constexpr std::uint8_t kZero[2] = {0, 0};
  std::uint16_t value = Crc16UpdateBlock(0xFFFF, raw, kHeaderCrc);
  value = Crc16UpdateBlock(value, kZero, sizeof(kZero));
  // Bytes 0..91 are fed first, then two zero bytes in place of the stored CRC, then the 4
  // block-size bytes. The result never depends on the CRC already stored, so sealing and checking
  // agree.
  value = Crc16UpdateBlock(value, raw + kBlockSize, UNIT_HEADER_SIZE - kBlockSize);
  return static_cast<std::uint16_t>(~value);
}

void SealUnitHeader(std::uint8_t* raw) { StoreLe16(raw + unit_field::kHeaderCrc, ComputeUnitHeaderCrc(raw)); }

}  // namespace zel
