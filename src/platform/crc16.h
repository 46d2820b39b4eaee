#pragma once
// CRC-16/X-25 (the HDLC frame check sequence): reflected polynomial 0x8408,
// initial value 0xFFFF, result complemented. Shared by packages, HDLC frames and
// checked data files.
#include <cstddef>
#include <cstdint>

namespace zel {

// Folds one byte into a running value (no final complement).
std::uint16_t Crc16Update(std::uint16_t value, std::uint8_t byte);
// Folds a run of bytes into a running value (no final complement); fastest path.
std::uint16_t Crc16UpdateBlock(std::uint16_t value, const std::uint8_t* data, std::size_t length);
// Complete CRC of a buffer: start 0xFFFF, fold, complement.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t length);

// Constant left by folding an intact frame's payload and FCS.
inline constexpr std::uint16_t kCrc16GoodResidue = 0xF0B8;

}  // namespace zel
