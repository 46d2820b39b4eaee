/*
 * Builds, encodes and decodes the 40-byte router packet and names it for traces. A packet's kind
 * is known only by its name field: BuildRouterPacket writes one of two fixed names,
 * RouterPacketKindOf reads it back, and DescribeRouterPacket uses that to tell a begin packet from
 * a result packet, whose name is empty. The value is stored little-endian at offset 30 through
 * StoreLe32 and LoadLe32.
 */
#include "protocol/router/router_packet.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/escape.h"

namespace zel {
namespace {

constexpr const char* kRutName = "RUT Pkt";
constexpr const char* kDloadName = "DLOAD Pkt";

}  // namespace

std::string RouterPacket::Name() const {
  // Stops at the first NUL, or takes all 12 bytes when there is none.
  const auto end = std::find(name.begin(), name.end(), 0);
  return std::string(name.begin(), end);
}

void RouterPacket::SetName(const std::string& text) {
  name.fill(0);
  // A longer text is cut at 12 bytes; both fixed names fit, "DLOAD Pkt" being 9.
  std::memcpy(name.data(), text.data(), std::min(text.size(), name.size()));
}

RouterPacket BuildRouterPacket(int kind, std::uint32_t value) {
  RouterPacket packet;
  // Any other kind leaves the name empty, and DescribeRouterPacket then shows the packet as a
  // RESULT.
  const char* text = kind == PKT_RUT ? kRutName : kind == PKT_DLOAD ? kDloadName : nullptr;
  if (text != nullptr) packet.SetName(text);
  packet.value = value;
  return packet;
}

int RouterPacketKindOf(const RouterPacket& packet) {
  const std::string name = packet.Name();
  if (name == kRutName) return PKT_RUT;
  if (name == kDloadName) return PKT_DLOAD;
  return -1;
}

RouterPacketBytes EncodeRouterPacket(const RouterPacket& packet) {
  RouterPacketBytes bytes{};
  // The marker is taken from the struct, so a packet whose marker was changed goes out with that
  // byte and DecodeRouterPacket then rejects it.
  bytes[rpkt::kMarkerOffset] = packet.marker;
  std::memcpy(&bytes[rpkt::kNameOffset], packet.name.data(), rpkt::kNameSize);
  StoreLe32(&bytes[rpkt::kValueOffset], packet.value);
  return bytes;
}

bool DecodeRouterPacket(const std::uint8_t* data, std::size_t length, RouterPacket& out) {
  if (data == nullptr || length != rpkt::kSize || data[rpkt::kMarkerOffset] != rpkt::kMarker) {
    return false;
  }
  RouterPacket packet;
  packet.marker = data[rpkt::kMarkerOffset];
  std::memcpy(packet.name.data(), data + rpkt::kNameOffset, rpkt::kNameSize);
  packet.value = LoadLe32(data + rpkt::kValueOffset);
  out = packet;
  return true;
}

bool ParseRouterResult(const std::uint8_t* data, std::size_t length, std::uint32_t& result) {
  RouterPacket packet;
  if (!DecodeRouterPacket(data, length, packet)) return false;
  result = packet.value;
  return true;
}

std::string DescribeRouterPacket(const RouterPacket& packet) {
  const std::string name = packet.Name();
  const std::string value = std::to_string(packet.value);
  // Checked before the empty-name case; name "RUT Pkt" with value 14600 gives BEGIN("RUT Pkt",
  // 14600).
  if (RouterPacketKindOf(packet) >= 0) return "BEGIN(\"" + name + "\", " + value + ")";
  if (name.empty()) {
    // Any code other than ROUTER_RESULT_FLASHED reads as failed, e.g. RESULT(7 failed).
    return "RESULT(" + value + (packet.value == ROUTER_RESULT_FLASHED ? " flashed)" : " failed)");
  }
  return "PACKET(" + QuoteForPrinting(name) + ", " + value + ")";
}

}  // namespace zel
