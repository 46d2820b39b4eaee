#include "transport/hdlc_codec.h"

#include <cstring>

#include "platform/crc16.h"

namespace zel {
namespace {

constexpr std::uint8_t kEscapeXor = 0x20;

constexpr bool NeedsEscape(std::uint8_t byte) { return byte == kHdlcFlag || byte == kHdlcEscape; }

// Length of the run of bytes at data[0..length) that go on the wire unchanged.
std::size_t PlainRun(const std::uint8_t* data, std::size_t length) {
  std::size_t n = 0;
  while (n < length && !NeedsEscape(data[n])) ++n;
  return n;
}

}  // namespace

void HdlcAppendEscaped(std::uint8_t* out, std::size_t& pos, const std::uint8_t* data,
                       std::size_t length, std::uint16_t& crc) {
  // Runs of ordinary bytes are copied and folded as blocks; the rare special
  // bytes are handled one at a time.
  std::size_t i = 0;
  while (i < length) {
    const std::size_t run = PlainRun(data + i, length - i);
    if (run > 0) {
      std::memcpy(out + pos, data + i, run);
      crc = Crc16UpdateBlock(crc, data + i, run);
      pos += run;
      i += run;
      if (i == length) break;
    }
    const std::uint8_t byte = data[i++];
    out[pos++] = kHdlcEscape;
    out[pos++] = static_cast<std::uint8_t>(byte ^ kEscapeXor);
    crc = Crc16Update(crc, byte);
  }
}

std::size_t HdlcEncode(const std::uint8_t* payload, std::size_t length, std::uint8_t* out,
                       bool leadingFlag) {
  std::size_t pos = 0;
  if (leadingFlag) out[pos++] = kHdlcFlag;
  std::uint16_t crc = 0xFFFF;
  HdlcAppendEscaped(out, pos, payload, length, crc);
  const std::uint16_t fcs = static_cast<std::uint16_t>(~crc);
  const std::uint8_t fcsBytes[2] = {static_cast<std::uint8_t>(fcs & 0xFF),
                                    static_cast<std::uint8_t>(fcs >> 8)};
  HdlcAppendEscaped(out, pos, fcsBytes, sizeof fcsBytes, crc);
  out[pos++] = kHdlcFlag;
  return pos;
}

std::size_t HdlcDecode(const std::uint8_t* raw, std::size_t rawLength, std::uint8_t* out) {
  if (rawLength == 0) return 0;
  std::size_t end = rawLength;
  if (raw[end - 1] == kHdlcFlag) --end;
  std::size_t read = (raw[0] == kHdlcFlag) ? 1 : 0;

  // The write index never passes the read index, so `out` may be `raw`; memmove
  // keeps overlapping runs correct once an escape has opened a gap.
  std::size_t written = 0;
  std::uint16_t crc = 0xFFFF;
  while (read < end) {
    std::size_t run = 0;
    while (read + run < end && raw[read + run] != kHdlcEscape) ++run;
    if (run > 0) {
      if (out + written != raw + read) std::memmove(out + written, raw + read, run);
      crc = Crc16UpdateBlock(crc, out + written, run);
      written += run;
      read += run;
      if (read == end) break;
    }
    // raw[read] is an escape.
    if (read + 1 >= end) return 0;  // dangling escape
    const std::uint8_t byte = static_cast<std::uint8_t>(raw[read + 1] ^ kEscapeXor);
    out[written++] = byte;
    crc = Crc16Update(crc, byte);
    read += 2;
  }
  if (written < 3 || crc != kCrc16GoodResidue) return 0;
  return written - 2;
}

}  // namespace zel
