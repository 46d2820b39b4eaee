#pragma once
// Block buffering and final padding shared by SHA-1 and SHA-256: both cut the
// message into 64-byte blocks and end it with 0x80, zeros and the message
// length in bits as a big-endian 64-bit number.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zel {

class HashBlockBuffer {
 public:
  static constexpr std::size_t kBlockSize = 64;

  // Feeds `data` and calls `compress(block)` for every completed block.
  template <typename Compress>
  void Update(const std::uint8_t* data, std::size_t length, Compress&& compress) {
    m_nTotalBytes += length;
    while (length > 0) {
      const std::size_t take = std::min(length, kBlockSize - m_nUsed);
      std::memcpy(m_block.data() + m_nUsed, data, take);
      m_nUsed += take;
      data += take;
      length -= take;
      if (m_nUsed == kBlockSize) {
        compress(m_block.data());
        m_nUsed = 0;
      }
    }
  }

  // Appends the padding and length; the last block goes to `compress`.
  template <typename Compress>
  void Finish(Compress&& compress) {
    const std::uint64_t bits = m_nTotalBytes * 8;
    const std::uint8_t marker = 0x80;
    Update(&marker, 1, compress);
    const std::uint8_t zero = 0;
    while (m_nUsed != kBlockSize - 8) Update(&zero, 1, compress);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Update(length, sizeof length, compress);
  }

 private:
  std::array<std::uint8_t, kBlockSize> m_block{};
  std::size_t m_nUsed = 0;
  std::uint64_t m_nTotalBytes = 0;
};

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The words as big-endian bytes, one after another.
template <std::size_t N>
std::array<std::uint8_t, 4 * N> WordsToBigEndian(const std::array<std::uint32_t, N>& words) {
  std::array<std::uint8_t, 4 * N> bytes{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * j));
  }
  return bytes;
}

}  // namespace zel
