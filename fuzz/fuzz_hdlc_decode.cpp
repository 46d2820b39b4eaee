// HdlcDecode on arbitrary raw frames: never reads or writes out of bounds,
// decoding in place agrees with a separate buffer, and a decoded payload
// re-encodes to a frame that decodes to the same payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "transport/hdlc_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zel;
  // Exactly sized heap buffers so the sanitizer sees any overrun.
  std::unique_ptr<std::uint8_t[]> separate(new std::uint8_t[size + 1]);
  const std::size_t n = HdlcDecode(data, size, separate.get());

  std::unique_ptr<std::uint8_t[]> inPlace(new std::uint8_t[size + 1]);
  if (size) std::memcpy(inPlace.get(), data, size);
  const std::size_t m = HdlcDecode(inPlace.get(), size, inPlace.get());
  if (n != m || (n && std::memcmp(separate.get(), inPlace.get(), n) != 0)) std::abort();
  if (n == 0) return 0;
  if (n + 2 > size) std::abort();  // payload plus FCS came from the raw bytes

  for (const bool leadingFlag : {false, true}) {
    std::unique_ptr<std::uint8_t[]> encoded(new std::uint8_t[HdlcEncodedBound(n)]);
    const std::size_t length = HdlcEncode(separate.get(), n, encoded.get(), leadingFlag);
    if (length > HdlcEncodedBound(n)) std::abort();
    std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[length]);
    if (HdlcDecode(encoded.get(), length, again.get()) != n || std::memcmp(again.get(), separate.get(), n) != 0)
      std::abort();
  }
  return 0;
}
