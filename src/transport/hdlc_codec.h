#pragma once
// Asynchronous HDLC-like framing: payload + FCS (low byte first), 0x7E and 0x7D
// escaped as 0x7D, byte ^ 0x20, closed by 0x7E and optionally opened by one.
#include <cstddef>
#include <cstdint>

namespace zel {

inline constexpr std::uint8_t kHdlcFlag = 0x7E;
inline constexpr std::uint8_t kHdlcEscape = 0x7D;

// Largest encoded size of an n-byte payload.
constexpr std::size_t HdlcEncodedBound(std::size_t payload) { return 2 * (payload + 2) + 2; }

// Encodes `payload`; `out` must hold HdlcEncodedBound(length) bytes. Returns bytes written.
std::size_t HdlcEncode(const std::uint8_t* payload, std::size_t length, std::uint8_t* out,
                       bool leadingFlag);
// Appends `data` escaped at out[pos], advancing pos and folding each unescaped byte into crc.
void HdlcAppendEscaped(std::uint8_t* out, std::size_t& pos, const std::uint8_t* data,
                       std::size_t length, std::uint16_t& crc);
// Decodes one raw frame (flags optional); returns the payload length, 0 when invalid.
// `out` may be `raw` itself.
std::size_t HdlcDecode(const std::uint8_t* raw, std::size_t rawLength, std::uint8_t* out);

}  // namespace zel
