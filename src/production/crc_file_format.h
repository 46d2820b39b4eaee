#pragma once
// Layout of a checked data file: a header protecting a text payload with CRC-16s.
//
//   offset 0    u32 LE  header length H (also the payload offset), 194..10240
//   offset 4    u32 LE  payload length L; the file is exactly H + L bytes
//   offset 8    82 bytes, not interpreted (covered by the header checksum)
//   offset 90   u16 LE  CRC-16 of the H header bytes, computed with these two bytes zero
//   offset 92   100 bytes, not interpreted
//   offset 192  u16 LE  block checksums, N = floor(L / 16384) + 1 of them; entry i covers
//                       payload bytes [16384 i, 16384 (i + 1)); the last, possibly
//                       empty, block gives 0x0000 when empty. H >= 192 + 2 N.
//   offset H    L bytes payload
#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace zel::crcfile {

inline constexpr std::size_t kHeaderLengthOffset = 0;
inline constexpr std::size_t kPayloadLengthOffset = 4;
inline constexpr std::size_t kHeaderChecksumOffset = 90;
inline constexpr std::size_t kBlockTableOffset = 192;
inline constexpr std::uint32_t kMinHeaderLength = 194;
inline constexpr std::uint32_t kMaxHeaderLength = 10240;
inline constexpr std::size_t kBlockSize = 16384;
// Bytes that GetHeader hands out: fixed fields through the first block checksum.
inline constexpr std::size_t kPublicHeaderSize = 194;

// Number of block checksums for a payload of `payloadLength` bytes.
constexpr std::uint64_t BlockCount(std::uint64_t payloadLength) { return payloadLength / kBlockSize + 1; }
// Smallest header that holds the block table of such a payload.
constexpr std::uint64_t MinHeaderFor(std::uint64_t payloadLength) {
  return kBlockTableOffset + 2 * BlockCount(payloadLength);
}

// CRC-16 of a header of `length` (>= 92) bytes with its checksum field taken as zero;
// the header itself is not modified.
std::uint16_t HeaderChecksum(const std::uint8_t* header, std::size_t length);

}  // namespace zel::crcfile
