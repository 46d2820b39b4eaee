#pragma once
// The 40-byte router packet carried in one HDLC frame on the TCP link to the
// device port: the begin packet announcing an image unit (host to router) and
// the result packet the router answers with after flashing.
//
//   offset  0  u8        marker 0xFF
//   offset  1  12 bytes  kind name, ASCII, NUL-padded ("RUT Pkt", "DLOAD Pkt")
//   offset 13  17 bytes  zero
//   offset 30  u32 LE    value: unit byte size (begin) or result code (result)
//   offset 34  6 bytes   zero
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

namespace rpkt {
inline constexpr std::size_t kSize = 40;
inline constexpr std::size_t kMarkerOffset = 0;
inline constexpr std::size_t kNameOffset = 1;
inline constexpr std::size_t kNameSize = 12;
inline constexpr std::size_t kValueOffset = 30;  // u32 little-endian
inline constexpr std::size_t kValueSize = 4;
inline constexpr std::uint8_t kMarker = 0xFF;
}  // namespace rpkt

enum RouterPacketKind : int {
  PKT_RUT = 0,    // "RUT Pkt": value = byte size of the router image unit that follows
  PKT_DLOAD = 1,  // "DLOAD Pkt": value 0, once before the wireless download
};

// Result code of a result packet: the router flashed the image.
inline constexpr std::uint32_t ROUTER_RESULT_FLASHED = 4;

using RouterPacketBytes = std::array<std::uint8_t, rpkt::kSize>;

struct RouterPacket {
  std::uint8_t marker = rpkt::kMarker;
  std::array<std::uint8_t, rpkt::kNameSize> name{};
  std::uint32_t value = 0;

  std::string Name() const;  // up to the first NUL
  void SetName(const std::string& text);  // up to 12 bytes, NUL-padded
  bool operator==(const RouterPacket&) const = default;
};

// The begin packet of `kind` with `value`. Kinds other than PKT_RUT and
// PKT_DLOAD leave the name zero.
RouterPacket BuildRouterPacket(int kind, std::uint32_t value);
// PKT_RUT or PKT_DLOAD by the packet's name; -1 for any other name (a result
// packet, or something the router does not know).
int RouterPacketKindOf(const RouterPacket& packet);

// Wire bytes: the fields above, every other byte zero.
RouterPacketBytes EncodeRouterPacket(const RouterPacket& packet);
// True for exactly 40 bytes starting with the marker 0xFF; the bytes that
// should be zero are not checked (the router's result packet is only known by
// marker, length and value). `out` is written only on success.
bool DecodeRouterPacket(const std::uint8_t* data, std::size_t length, RouterPacket& out);
// The result code of a decoded frame from the router: false when the frame is
// not a router packet (wrong length or marker).
bool ParseRouterResult(const std::uint8_t* data, std::size_t length, std::uint32_t& result);

// One-line readable form: `BEGIN("RUT Pkt", 14600)`, `RESULT(4 flashed)`,
// `RESULT(7 failed)`; another non-empty name gives `PACKET("name", value)`.
std::string DescribeRouterPacket(const RouterPacket& packet);

}  // namespace zel
