/*
 * Computes a 16-bit CRC through a 256-entry table built at compile time by shifting right and
 * folding in the constant on each low bit; Crc16 starts from 0xFFFF and inverts the result.
 */
#include "package/crc16.h"

#include <array>

namespace zel {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t value = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0x8408 : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

// The low byte of the value, mixed with the input byte, selects the entry.
std::uint16_t Crc16Update(std::uint16_t value, std::uint8_t byte) {
  return static_cast<std::uint16_t>((value >> 8) ^ kTable[(value ^ byte) & 0xFF]);
}

std::uint16_t Crc16UpdateBlock(std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) value = Crc16Update(value, data[i]);
  return value;
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint16_t>(~Crc16UpdateBlock(0xFFFF, data, length));
}

}  // namespace zel
