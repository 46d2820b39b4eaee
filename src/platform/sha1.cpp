/*
 * Computes SHA-1. Update feeds bytes to m_buffer, which calls Compress with 64-byte blocks;
 * FinalWords lets the buffer finish the remaining input the same way. FinalWords then returns the
 * five state words, which Final turns into big-endian bytes.
 */
#include "platform/sha1.h"

#include "platform/hash_block_buffer.h"

namespace zel {
namespace {

// Called here only with n of 1, 5 or 30, so the shift by 32 - n stays within 1..31.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Sha1::Sha1(const Sha1Words& initialValue) : m_state(initialValue) {}

void Sha1::Compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 80> w{};
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian32(block + 4 * i);
  // Expands the 16 block words to 80, each the XOR of four earlier words rotated left by one.
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  auto [a, b, c, d, e] = m_state;
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    // Each band of 20 steps has its own function and constant: choose, parity, majority, then
    // parity again.
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t next = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = next;
  }
  // Adding the working words back into the state chains each block's result into the next.
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
  m_state[4] += e;
}

void Sha1::Update(const std::uint8_t* data, std::size_t length) {
  m_buffer.Update(data, length, [this](const std::uint8_t* block) { Compress(block); });
}

Sha1Words Sha1::FinalWords() {
  m_buffer.Finish([this](const std::uint8_t* block) { Compress(block); });
  return m_state;
}

Sha1Digest Sha1::Final() { return WordsToBigEndian(FinalWords()); }

Sha1Digest Sha1Of(std::string_view data) {
  Sha1 hasher;
  hasher.Update(data);
  return hasher.Final();
}

}  // namespace zel
