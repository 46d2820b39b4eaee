// Our SHA-1, SHA-256 and HMAC-SHA-256 against OpenSSL, the reference.
#define OPENSSL_SUPPRESS_DEPRECATED  // SHA1_Init: the one way to start SHA-1 from another initial value
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/sha1.h"
#include "platform/sha256.h"

namespace zel {
namespace {

// Pseudo-random bytes seeded by the length, so each length gives the same text every run, but a
// shorter pattern is not a prefix of a longer one.
std::string Pattern(std::size_t length) {
  std::string text(length, '\0');
  std::mt19937 random(static_cast<unsigned>(length));
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// Lengths around the block and padding edges (55 is the last that pads in one block).
const std::vector<std::size_t> kLengths = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 4096 + 7};

// Copies a fixed-size digest into a vector so it compares directly with OpenSSL's output.
template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& digest) {
  return {digest.begin(), digest.end()};
}

// One-shot OpenSSL digest with the chosen algorithm, cut from EVP_MAX_MD_SIZE down to the length
// OpenSSL reports.
std::vector<std::uint8_t> ReferenceDigest(const EVP_MD* md, const std::string& data) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
  out.resize(length);
  return out;
}

TEST(Sha, DigestsMatchTheReferenceAcrossBlockEdges) {
  for (std::size_t length : kLengths) {
    const std::string data = Pattern(length);
    EXPECT_EQ(Bytes(Sha256Of(data)), ReferenceDigest(EVP_sha256(), data)) << "SHA-256, length " << length;
    EXPECT_EQ(Bytes(Sha1Of(data)), ReferenceDigest(EVP_sha1(), data)) << "SHA-1, length " << length;
  }
}

TEST(Sha, PiecewiseUpdatesGiveTheDigestOfTheWhole) {
  const std::string data = Pattern(300);
  // Piece sizes below, at and above the 64-byte block; 300 is a multiple of none of them except 1,
  // so partial blocks are carried across Update calls and the last piece is short.
  for (std::size_t cut : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{200}}) {
    Sha256 sha256;
    Sha1 sha1;
    for (std::size_t at = 0; at < data.size(); at += cut) {
      const std::string piece = data.substr(at, cut);
      sha256.Update(piece);
      sha1.Update(piece);
    }
    EXPECT_EQ(sha256.Final(), Sha256Of(data)) << "pieces of " << cut;
    EXPECT_EQ(sha1.Final(), Sha1Of(data)) << "pieces of " << cut;
  }
}

TEST(Sha, HmacMatchesTheReferenceForShortBlockSizedAndLongKeys) {
  // Key lengths below, at and above the 64-byte block; HMAC hashes a key longer than a block
  // first, so 65 and 200 take that path, and 0 checks the empty key.
  for (std::size_t keyLength : {0, 16, 32, 64, 65, 200}) {
    const std::string key = Pattern(keyLength + 1000).substr(0, keyLength);
    for (std::size_t length : kLengths) {
      const std::string message = Pattern(length);
      std::vector<std::uint8_t> expected(EVP_MAX_MD_SIZE);
      unsigned expectedLength = 0;
      HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), expected.data(),
           &expectedLength);
      expected.resize(expectedLength);
      EXPECT_EQ(Bytes(HmacSha256(key, message)), expected) << "key " << keyLength << ", message " << length;
    }
  }
}

// OpenSSL's context is set up by SHA1_Init and then its h0 to h4 are overwritten, so both sides
// start from the same five words.
TEST(Sha, Sha1FromAnotherInitialValueMatchesTheReferenceStartedThere) {
  const Sha1Words initial = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210, 0xF0E1D2C3};
  for (std::size_t length : {std::size_t{12}, std::size_t{64}, std::size_t{100}}) {
    const std::string data = Pattern(length);
    SHA_CTX reference;
    SHA1_Init(&reference);
    reference.h0 = initial[0];
    reference.h1 = initial[1];
    reference.h2 = initial[2];
    reference.h3 = initial[3];
    reference.h4 = initial[4];
    SHA1_Update(&reference, data.data(), data.size());
    std::array<std::uint8_t, 20> expected{};
    SHA1_Final(expected.data(), &reference);

    Sha1 ours(initial);
    ours.Update(data);
    const Sha1Words words = ours.FinalWords();
    // OpenSSL's digest is big-endian bytes; each group of four is joined into the word that
    // FinalWords returns.
    for (int i = 0; i < 5; ++i) {
      const std::uint32_t word = (std::uint32_t{expected[4 * i]} << 24) | (std::uint32_t{expected[4 * i + 1]} << 16) |
                                 (std::uint32_t{expected[4 * i + 2]} << 8) | expected[4 * i + 3];
      EXPECT_EQ(words[i], word) << "length " << length << ", word " << i;
    }
    Sha1 standard;
    standard.Update(data);
    // A standard Sha1 over the same data must differ, which shows the given initial words were
    // actually used.
    EXPECT_NE(standard.FinalWords(), words) << "the initial value must matter";
  }
}

}  // namespace
}  // namespace zel
