#pragma once
// Byte-string helpers shared by the framing tests.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "transport/hdlc_codec.h"

namespace zel::test {

using Bytes = std::vector<std::uint8_t>;

// The encoded frame of `payload`.
inline Bytes Frame(const Bytes& payload, bool leadingFlag = true) {
  Bytes out(HdlcEncodedBound(payload.size()));
  out.resize(HdlcEncode(payload.data(), payload.size(), out.data(), leadingFlag));
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace zel::test
