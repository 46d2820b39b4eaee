#pragma once
// The individual CRC-16/X-25 engines behind Crc16UpdateBlock, exposed so tests and
// benchmarks can run each one. All fold `length` bytes into a running value
// (no final complement) and give identical results.
#include <cstddef>
#include <cstdint>

namespace zel {

// One table look-up per byte: the reference.
std::uint16_t Crc16UpdatePortable(std::uint16_t value, const std::uint8_t* data, std::size_t length);
// Slicing-by-8: eight table look-ups per 8-byte word; any CPU.
std::uint16_t Crc16UpdateSliced(std::uint16_t value, const std::uint8_t* data, std::size_t length);
// Carry-less multiplication folding. Call only when Crc16HasClmul() is true
// (falls back to the sliced engine otherwise, and for short runs).
std::uint16_t Crc16UpdateClmul(std::uint16_t value, const std::uint8_t* data, std::size_t length);
// True when this CPU has PCLMULQDQ and SSE4.1.
bool Crc16HasClmul();

}  // namespace zel
