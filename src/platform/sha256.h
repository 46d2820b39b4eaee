#pragma once
// SHA-256 and HMAC-SHA-256, for the keyed derivations of the substitute
// lock-code libraries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/hash_block_buffer.h"

namespace zel {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256: Update any number of times, then Final once.
class Sha256 {
 public:
  static constexpr std::size_t kBlockSize = HashBlockBuffer::kBlockSize;

  Sha256();
  void Update(const std::uint8_t* data, std::size_t length);
  void Update(std::string_view text) {
    Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  Sha256Digest Final();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> m_state;
  HashBlockBuffer m_buffer;
};

Sha256Digest Sha256Of(std::string_view data);
Sha256Digest HmacSha256(std::string_view key, std::string_view message);

}  // namespace zel
