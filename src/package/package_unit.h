#pragma once
// The firmware package's wire layout: the 92-byte prelude and the 98-byte unit
// header. Every field offset lives here; the parser and the builder speak in
// `PackageUnit` fields and never index raw bytes themselves. All integers are
// little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

// Prelude: bytes 0..7 not interpreted, version text from offset 8 to the end.
inline constexpr std::size_t PACKAGE_PRELUDE_SIZE = 92;
inline constexpr std::size_t PACKAGE_VERSION_OFFSET = 8;
inline constexpr std::size_t PACKAGE_VERSION_FIELD = PACKAGE_PRELUDE_SIZE - PACKAGE_VERSION_OFFSET;

inline constexpr std::size_t UNIT_HEADER_SIZE = 98;
// Smallest thing that can be a package: the prelude and one unit header.
inline constexpr std::size_t PACKAGE_MIN_SIZE = PACKAGE_PRELUDE_SIZE + UNIT_HEADER_SIZE;

inline constexpr std::uint32_t UNIT_MAGIC_WIRELESS = 0xA55AAA55;
inline constexpr std::uint32_t UNIT_MAGIC_ROUTER = 0x30524448;  // "HDR0"

// Field offsets inside the unit header.
namespace unit_field {
inline constexpr std::size_t kMagic = 0;          // u32
inline constexpr std::size_t kHeaderLength = 4;   // u32: 98 + 2 x block count
inline constexpr std::size_t kReserved = 8;       // u32, 1 in known packages
inline constexpr std::size_t kHardwareId = 12;    // char[8]
inline constexpr std::size_t kUnitType = 20;      // u32
inline constexpr std::size_t kDataLength = 24;    // u32
inline constexpr std::size_t kBuildDate = 28;     // char[16] "YYYY.MM.DD"
inline constexpr std::size_t kBuildTime = 44;     // char[16] "hh.mm.ss"
inline constexpr std::size_t kUnitVersion = 60;   // char[32]
inline constexpr std::size_t kHeaderCrc = 92;     // u16, CRC of the header with this field 0
inline constexpr std::size_t kBlockSize = 94;     // u32, not 4-byte aligned
}  // namespace unit_field

// A unit header, decoded. Text fields keep their raw NUL-padded bytes.
struct PackageUnit {
  std::uint32_t Magic = 0;
  std::uint32_t HeaderLength = 0;
  std::uint32_t Reserved = 0;
  std::array<char, 8> HardwareId{};
  std::uint32_t UnitType = 0;
  std::uint32_t DataLength = 0;
  std::array<char, 16> BuildDate{};
  std::array<char, 16> BuildTime{};
  std::array<char, 32> UnitVersion{};
  std::uint16_t HeaderCrc = 0;
  std::uint32_t BlockSize = 0;

  // Number of CRC blocks the header announces: ceil(DataLength / BlockSize), 0 when
  // either is 0. 64-bit: a one-byte block size over 4 GiB of data must not wrap.
  std::uint64_t BlockCount() const;
};

// `raw` must hold UNIT_HEADER_SIZE bytes.
PackageUnit DecodeUnitHeader(const std::uint8_t* raw);
// Writes every field, HeaderCrc as given (see SealUnitHeader).
void EncodeUnitHeader(const PackageUnit& unit, std::uint8_t* raw);
// CRC of the 98 header bytes with the CRC field taken as 0.
std::uint16_t ComputeUnitHeaderCrc(const std::uint8_t* raw);
// Stores ComputeUnitHeaderCrc into the header's CRC field.
void SealUnitHeader(std::uint8_t* raw);

// A fixed text field up to its first NUL.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field.data(), n);
}

}  // namespace zel
