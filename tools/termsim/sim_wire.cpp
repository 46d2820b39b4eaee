#include "sim_wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "package/byte_order.h"
#include "platform/socket.h"
#include "transport/hdlc_codec.h"
#include "transport/hex_dump.h"

namespace zel::termsim {

namespace {

constexpr std::size_t kMsgIpOffset = 1;
constexpr std::size_t kMsgMacOffset = 5;
constexpr std::size_t kMsgTextOffset = 11;
constexpr std::size_t kMsgValueOffset = 31;

constexpr const char* kRutName = "RUT Pkt";
constexpr const char* kDloadName = "DLOAD Pkt";
constexpr const char* kResultName = "RUT Result";

}  // namespace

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

std::string FormatMac(const Mac& mac) {
  char text[24];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

bool ParseMac(const std::string& text, Mac& out) {
  if (text.size() != 17) return false;
  Mac mac{};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::size_t at = i * 3;
    if (i > 0 && text[at - 1] != '-' && text[at - 1] != ':') return false;
    unsigned value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = text[at + k];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    mac[i] = static_cast<std::uint8_t>(value);
  }
  out = mac;
  return true;
}

bool IsEmptyMac(const Mac& mac) {
  return std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; });
}

bool DecodeControlMsg(const std::uint8_t* payload, std::size_t length, ControlMsg& out) {
  if (payload == nullptr || length != kControlMsgSize) return false;
  out.type = payload[0];
  out.ip = LoadBe32(payload + kMsgIpOffset);
  std::memcpy(out.mac.data(), payload + kMsgMacOffset, out.mac.size());
  std::memcpy(out.text.data(), payload + kMsgTextOffset, out.text.size());
  out.value = payload[kMsgValueOffset];
  return true;
}

std::array<std::uint8_t, kControlMsgSize> EncodeControlMsg(const ControlMsg& msg) {
  std::array<std::uint8_t, kControlMsgSize> out{};
  out[0] = msg.type;
  for (int i = 0; i < 4; ++i) out[kMsgIpOffset + i] = static_cast<std::uint8_t>(msg.ip >> (24 - 8 * i));
  std::memcpy(out.data() + kMsgMacOffset, msg.mac.data(), msg.mac.size());
  std::memcpy(out.data() + kMsgTextOffset, msg.text.data(), msg.text.size());
  out[kMsgValueOffset] = msg.value;
  return out;
}

void SetControlText(ControlMsg& msg, const std::string& text) {
  msg.text.fill(0);
  std::memcpy(msg.text.data(), text.data(), std::min(text.size(), msg.text.size()));
}

std::string ControlText(const ControlMsg& msg) {
  const auto end = std::find(msg.text.begin(), msg.text.end(), 0);
  return std::string(msg.text.begin(), end);
}

const char* ControlMsgName(std::uint8_t type) {
  switch (type) {
    case kMsgSearch: return "SEARCH";
    case kMsgSetIp: return "SET_IP";
    case kMsgRestoreIp: return "RESTORE_IP";
    case kMsgEraseNvram: return "ERASE_NVRAM";
    case kMsgSwitchDloader: return "SWITCH_DLOADER";
    case kMsgGetWirelessMode: return "GET_WIRELESS_MODE";
    default: return "CONTROL";
  }
}

std::string DescribeControlMsg(const ControlMsg& msg, bool reply) {
  std::string text = ControlMsgName(msg.type);
  if (msg.type != kMsgSearch && msg.type != kMsgSetIp && msg.type != kMsgRestoreIp &&
      msg.type != kMsgEraseNvram && msg.type != kMsgSwitchDloader &&
      msg.type != kMsgGetWirelessMode) {
    text += "#" + std::to_string(msg.type);
  }
  if (reply) text += "_REPLY";
  if (msg.type == kMsgSearch && !reply) return text;
  text += "(" + FormatIpv4Host(msg.ip) + ", " + FormatMac(msg.mac);
  if (msg.type == kMsgSearch) text += ", \"" + ControlText(msg) + "\"";
  if (msg.type == kMsgGetWirelessMode && reply) text += ", mode " + std::to_string(msg.value);
  return text + ")";
}

bool DecodeRouterPacket(const std::uint8_t* payload, std::size_t length, RouterPacket& out) {
  if (payload == nullptr || length != kRouterPacketSize || payload[0] != kRouterPacketMarker) {
    return false;
  }
  const auto* name = reinterpret_cast<const char*>(payload + kRouterPacketNameOffset);
  out.name.assign(name, strnlen(name, kRouterPacketNameSize));
  out.value = LoadLe32(payload + kRouterPacketValueOffset);
  if (out.name == kRutName) out.kind = RouterPacketKind::kRut;
  else if (out.name == kDloadName) out.kind = RouterPacketKind::kDload;
  else out.kind = RouterPacketKind::kOther;
  return true;
}

std::array<std::uint8_t, kRouterPacketSize> BuildRouterResultPacket(std::uint32_t code) {
  std::array<std::uint8_t, kRouterPacketSize> out{};
  out[0] = kRouterPacketMarker;
  std::memcpy(out.data() + kRouterPacketNameOffset, kResultName, std::strlen(kResultName));
  StoreLe32(out.data() + kRouterPacketValueOffset, code);
  return out;
}

std::string DescribeRouterPacket(const RouterPacket& packet) {
  switch (packet.kind) {
    case RouterPacketKind::kRut: return "RUT_PKT(" + std::to_string(packet.value) + " B)";
    case RouterPacketKind::kDload: return "DLOAD_PKT(" + std::to_string(packet.value) + ")";
    default: return "ROUTER_PKT(\"" + packet.name + "\", " + std::to_string(packet.value) + ")";
  }
}

std::vector<std::uint8_t> EncodeDeviceFrame(const std::uint8_t* payload, std::size_t length,
                                            bool corruptFcs) {
  std::vector<std::uint8_t> out(HdlcEncodedBound(length));
  std::size_t pos = 0;
  out[pos++] = kHdlcFlag;
  std::uint16_t crc = 0xFFFF;
  HdlcAppendEscaped(out.data(), pos, payload, length, crc);
  std::uint16_t fcs = static_cast<std::uint16_t>(~crc);
  if (corruptFcs) fcs ^= 0x5AA5;
  const std::uint8_t fcsBytes[2] = {static_cast<std::uint8_t>(fcs), static_cast<std::uint8_t>(fcs >> 8)};
  std::uint16_t ignored = 0xFFFF;
  HdlcAppendEscaped(out.data(), pos, fcsBytes, 2, ignored);
  out[pos++] = kHdlcFlag;
  out.resize(pos);
  return out;
}

std::uint32_t LoadBe32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

std::uint16_t LoadBe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

bool DecodeDldInit(const std::uint8_t* p, std::size_t n, DldInit& out) {
  if (p == nullptr || n != kDldInitSize || p[0] != kCmdInit) return false;
  out.unitType = LoadBe32(p + 1);
  out.dataLength = LoadBe32(p + 5);
  out.flag = p[10];
  return true;
}

bool DecodeDldWrite(const std::uint8_t* p, std::size_t n, DldWrite& out) {
  if (p == nullptr || n < kDldWriteHeaderSize || p[0] != kCmdWrite) return false;
  out.block = LoadBe32(p + 1);
  out.length = LoadBe16(p + 5);
  if (n != kDldWriteHeaderSize + out.length) return false;
  out.data = p + kDldWriteHeaderSize;
  return true;
}

bool DecodeDldEnd(const std::uint8_t* p, std::size_t n, DldEnd& out) {
  if (p == nullptr || n != kDldEndSize || p[0] != kCmdEnd) return false;
  out.dataLength = LoadBe32(p + 1);
  out.flag = p[6];
  out.unitType = LoadBe32(p + 7);
  return true;
}

std::uint8_t ExpectedUnitFlag(std::uint32_t unitType) {
  switch (unitType) {
    case 0x80000: case 0x90000: case 0xB0000: case 0xF0000: case 0x100000: return 1;
    default: return 0;
  }
}

std::vector<std::uint8_t> MakeAck() { return {kRspAck}; }

std::vector<std::uint8_t> MakeNak(NakReason reason) {
  return {kRspNak, static_cast<std::uint8_t>(reason >> 8), static_cast<std::uint8_t>(reason)};
}

std::vector<std::uint8_t> MakeErrorEcho(std::uint8_t status, const std::uint8_t* request,
                                        std::size_t length) {
  const std::size_t echoed = request != nullptr ? std::min<std::size_t>(length, 16) : 0;
  std::vector<std::uint8_t> out(1 + echoed);
  out[0] = status;
  if (echoed > 0) std::memcpy(out.data() + 1, request, echoed);
  return out;
}

std::string DescribeDownloaderCommand(const std::uint8_t* p, std::size_t n, std::uint32_t unitType) {
  if (p == nullptr || n == 0) return "EMPTY";
  switch (p[0]) {
    case kCmdReset: return n == 1 ? "DIAG_RESET" : "DIAG_RESET(" + std::to_string(n) + " B)";
    case kCmdInit: {
      DldInit init;
      if (!DecodeDldInit(p, n, init)) return "DLD_INIT(bad length " + std::to_string(n) + ")";
      return "DLD_INIT(unit " + Hex32Text(init.unitType) + ", " + std::to_string(init.dataLength) +
             " B, flag " + std::to_string(init.flag) + ")";
    }
    case kCmdWrite: {
      DldWrite write;
      if (!DecodeDldWrite(p, n, write)) return "DLD_WRITE(bad length " + std::to_string(n) + ")";
      return "DLD_WRITE(unit " + Hex32Text(unitType) + ", block " + std::to_string(write.block) + ", " +
             std::to_string(write.length) + " B)";
    }
    case kCmdEnd: {
      DldEnd end;
      if (!DecodeDldEnd(p, n, end)) return "DLD_END(bad length " + std::to_string(n) + ")";
      return "DLD_END(unit " + Hex32Text(end.unitType) + ", " + std::to_string(end.dataLength) +
             " B, flag " + std::to_string(end.flag) + ")";
    }
    default: return "FRAME(" + HexPreview(p, n, 16) + ")";
  }
}

std::string DescribeDownloaderResponse(const std::vector<std::uint8_t>& response) {
  if (response.empty()) return "EMPTY";
  const std::string rest =
      response.size() > 1 ? "(" + HexPreview(response.data() + 1, response.size() - 1, 16) + ")" : "";
  switch (response[0]) {
    case kRspAck: return "ACK" + rest;
    case kRspNak: return "NAK" + rest;
    case kRspBadCommand: return "BAD_COMMAND" + rest;
    case kRspBadParams: return "BAD_PARAMS" + rest;
    case kRspBadLength: return "BAD_LENGTH" + rest;
    case kRspBadMode: return "BAD_MODE" + rest;
    default: return "FRAME(" + HexPreview(response, 16) + ")";
  }
}

}  // namespace zel::termsim
