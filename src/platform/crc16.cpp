#include "platform/crc16.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/crc16_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEL_CRC16_X86 1
#endif

namespace zel {
namespace {

constexpr std::uint16_t kReflectedPoly = 0x8408;

// kTables[0] is the classic byte table; kTables[k][b] is the register after byte b
// followed by k zero bytes, which lets eight bytes be folded with eight look-ups.
using SliceTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr SliceTables MakeTables() {
  SliceTables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t value = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ kReflectedPoly : value >> 1;
    tables[0][i] = value;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      std::uint16_t prev = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ tables[0][prev & 0xFF]);
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeTables();
static_assert(kTables[0][1] == 0x1189);

inline std::uint16_t FoldByte(std::uint16_t value, std::uint8_t byte) {
  return static_cast<std::uint16_t>((value >> 8) ^ kTables[0][(value ^ byte) & 0xFF]);
}

}  // namespace

std::uint16_t Crc16Update(std::uint16_t value, std::uint8_t byte) { return FoldByte(value, byte); }

std::uint16_t Crc16UpdatePortable(std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) value = FoldByte(value, data[i]);
  return value;
}

std::uint16_t Crc16UpdateSliced(std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  if constexpr (std::endian::native != std::endian::little) {
    return Crc16UpdatePortable(value, data, length);
  } else {
    while (length >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data, sizeof(word));
      // The register lines up with the first two bytes of the word (reflected CRC).
      word ^= value;
      value = static_cast<std::uint16_t>(
          kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^ kTables[5][(word >> 16) & 0xFF] ^
          kTables[4][(word >> 24) & 0xFF] ^ kTables[3][(word >> 32) & 0xFF] ^ kTables[2][(word >> 40) & 0xFF] ^
          kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56]);
      data += 8;
      length -= 8;
    }
    return Crc16UpdatePortable(value, data, length);
  }
}

#if ZEL_CRC16_X86
namespace {

// Folding in the reflected domain. A 128-bit register R holds a polynomial whose
// highest-degree coefficient is bit 0 (the first bit on the wire): with lo = bits
// 0..63 and hi = bits 64..127, R(x) = L(x)·x^64 + H(x). Moving R forward over D
// further message bits needs R·x^D mod P = L·x^(D+64) + H·x^D. A 64×64 carry-less
// product of reflected operands comes out multiplied by an extra x, and a 16-bit
// reflected constant stored in the low bits of a qword carries a factor x^48, so
// the constants are x^(D+64-49) and x^(D-49) mod P. Every product stays below
// degree 128, so no reduction is needed until the very end, where the last
// register is handed to the table engine as 16 ordinary message bytes.

// x^n mod P in normal bit order (bit d = coefficient of x^d), P = x^16 + 0x1021.
constexpr std::uint32_t XPowModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

constexpr std::uint64_t Reflect16(std::uint32_t value) {
  std::uint64_t out = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (value & (1u << bit)) out |= std::uint64_t{1} << (15 - bit);
  return out;
}

constexpr std::uint64_t FoldConstant(unsigned n) { return Reflect16(XPowModP(n)); }

// Low qword multiplies the register's lo half, high qword its hi half.
struct FoldConstants {
  std::uint64_t forLo;
  std::uint64_t forHi;
};
constexpr FoldConstants kFold128{FoldConstant(128 + 64 - 49), FoldConstant(128 - 49)};
constexpr FoldConstants kFold512{FoldConstant(512 + 64 - 49), FoldConstant(512 - 49)};

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i reg, __m128i constants, __m128i next) {
  __m128i lo = _mm_clmulepi64_si128(reg, constants, 0x00);
  __m128i hi = _mm_clmulepi64_si128(reg, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("pclmul,sse4.1"))) std::uint16_t ClmulFold(std::uint16_t value, const std::uint8_t* data,
                                                                  std::size_t length) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512.forHi), static_cast<long long>(kFold512.forLo));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128.forHi), static_cast<long long>(kFold128.forLo));

  // Folding the running value into the first two message bytes lets the rest
  // proceed from a zero register.
  __m128i x0 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(value));
  __m128i x1 = Load(data + 16);
  __m128i x2 = Load(data + 32);
  __m128i x3 = Load(data + 48);
  data += 64;
  length -= 64;

  // Four independent chains hide the multiplier's latency.
  while (length >= 64) {
    x0 = Fold(x0, k512, Load(data));
    x1 = Fold(x1, k512, Load(data + 16));
    x2 = Fold(x2, k512, Load(data + 32));
    x3 = Fold(x3, k512, Load(data + 48));
    data += 64;
    length -= 64;
  }
  __m128i acc = Fold(x0, k128, x1);
  acc = Fold(acc, k128, x2);
  acc = Fold(acc, k128, x3);
  while (length >= 16) {
    acc = Fold(acc, k128, Load(data));
    data += 16;
    length -= 16;
  }

  alignas(16) std::uint8_t tail[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(tail), acc);
  std::uint16_t crc = Crc16UpdateSliced(0, tail, sizeof(tail));
  return Crc16UpdateSliced(crc, data, length);
}

}  // namespace

bool Crc16HasClmul() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}

std::uint16_t Crc16UpdateClmul(std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  if (length < 64 || !Crc16HasClmul()) return Crc16UpdateSliced(value, data, length);
  return ClmulFold(value, data, length);
}

#else

bool Crc16HasClmul() { return false; }

std::uint16_t Crc16UpdateClmul(std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  return Crc16UpdateSliced(value, data, length);
}

#endif

std::uint16_t Crc16UpdateBlock(std::uint16_t value, const std::uint8_t* data, std::size_t length) {
  // Below a few dozen bytes the folding set-up costs more than it saves.
  if (length >= 128 && Crc16HasClmul()) return Crc16UpdateClmul(value, data, length);
  return Crc16UpdateSliced(value, data, length);
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint16_t>(~Crc16UpdateBlock(0xFFFF, data, length));
}

}  // namespace zel
