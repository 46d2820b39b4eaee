/*
 * Formats hex texts for the report and builds HDLC device frames with the transport codec, either
 * with the codec's normal encoding or, for fault injection, by hand with an FCS that cannot match
 * the payload.
 */
#include "sim_wire.h"

#include <cstdio>

#include "transport/hdlc_codec.h"

namespace zel::termsim {

std::string Hex32Text(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Hex16Text(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// The buffer is sized by HdlcEncodedBound and shrunk to the bytes actually written on either path.
std::vector<std::uint8_t> EncodeDeviceFrame(const std::uint8_t* payload, std::size_t length,
                                            bool corruptFcs) {
  std::vector<std::uint8_t> out(HdlcEncodedBound(length));
  if (!corruptFcs) {
    out.resize(HdlcEncode(payload, length, out.data(), true));
    return out;
  }
  std::size_t pos = 0;
  out[pos++] = kHdlcFlag;
  std::uint16_t crc = 0xFFFF;
  HdlcAppendEscaped(out.data(), pos, payload, length, crc);
  // XOR with a nonzero constant changes the complemented CRC, so the receiver's check fails while
  // framing and escaping stay valid.
  const std::uint16_t fcs = static_cast<std::uint16_t>(~crc ^ 0x5AA5);
  const std::uint8_t fcsBytes[2] = {static_cast<std::uint8_t>(fcs), static_cast<std::uint8_t>(fcs >> 8)};
  // The FCS goes out low byte first and is escaped like payload.
  HdlcAppendEscaped(out.data(), pos, fcsBytes, 2, crc);
  out[pos++] = kHdlcFlag;
  out.resize(pos);
  return out;
}

}  // namespace zel::termsim
