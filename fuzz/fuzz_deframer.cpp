// Fuzzes the stream deframer: the input is cut into read-sized pieces chosen
// by its first byte, fed piece by piece, and the frames that come out are
// compared with a byte-at-a-time model of the receive rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "transport/hdlc_codec.h"
#include "transport/hdlc_deframer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One byte per step, as a reader taking one byte per port read would do.
std::vector<Bytes> ReferenceFrames(const std::uint8_t* data, std::size_t size, std::size_t& bad) {
  std::vector<Bytes> frames;
  std::uint8_t raw[zel::CHdlcDeframer::kMaxRawFrame];
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    if (byte != zel::kHdlcFlag) {
      if (count < sizeof raw) {
        raw[count++] = byte;
      } else {
        count = 0;
      }
      continue;
    }
    if (count < 3) continue;
    std::uint8_t out[sizeof raw];
    const std::size_t n = zel::HdlcDecode(raw, count, out);
    count = 0;
    if (n == 0) {
      ++bad;
    } else {
      frames.emplace_back(out, out + n);
    }
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64 * (data[0] >= 192 ? 64 : 1);
  ++data;
  --size;

  std::size_t referenceBad = 0;
  const std::vector<Bytes> expected = ReferenceFrames(data, size, referenceBad);

  zel::CHdlcDeframer deframer;
  std::vector<Bytes> frames;
  std::size_t bad = 0;
  for (std::size_t start = 0; start < size; start += chunk) {
    const std::size_t end = start + chunk < size ? start + chunk : size;
    std::size_t pos = start;
    while (pos < end) {
      std::size_t consumed = 0;
      const auto event = deframer.Feed(data + pos, end - pos, consumed);
      if (consumed == 0 || consumed > end - pos) std::abort();
      pos += consumed;
      if (event == zel::CHdlcDeframer::Event::kFrame) {
        if (deframer.PayloadLength() == 0 ||
            deframer.PayloadLength() > zel::CHdlcDeframer::kMaxRawFrame - 2) {
          std::abort();
        }
        frames.emplace_back(deframer.Payload(), deframer.Payload() + deframer.PayloadLength());
      } else if (event == zel::CHdlcDeframer::Event::kBadFrame) {
        ++bad;
      }
    }
    if (deframer.PendingBytes() > zel::CHdlcDeframer::kMaxRawFrame) std::abort();
  }
  if (frames != expected || bad != referenceBad) std::abort();
  return 0;
}
