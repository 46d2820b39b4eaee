#pragma once
// SHA-1 with a choosable initial value. The standard initial value gives plain
// SHA-1; the derived strings of the customisation script also need the
// chaining words of SHA-1 started from a second, program-specific value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hash_block_buffer.h"

namespace zel {

using Sha1Words = std::array<std::uint32_t, 5>;
using Sha1Digest = std::array<std::uint8_t, 20>;

// Incremental SHA-1: Update any number of times, then one of the Final calls once.
class Sha1 {
 public:
  static constexpr std::size_t kBlockSize = HashBlockBuffer::kBlockSize;
  static constexpr Sha1Words kStandardInitialValue = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                       0xC3D2E1F0};

  explicit Sha1(const Sha1Words& initialValue = kStandardInitialValue);
  void Update(const std::uint8_t* data, std::size_t length);
  void Update(std::string_view text) {
    Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // Pads the message (0x80, zeros, 64-bit bit length) and returns the chaining
  // words after the last block: the digest as five big-endian words.
  Sha1Words FinalWords();
  Sha1Digest Final();

 private:
  void Compress(const std::uint8_t* block);

  Sha1Words m_state;
  HashBlockBuffer m_buffer;
};

Sha1Digest Sha1Of(std::string_view data);

}  // namespace zel
