/*
 * Converts router control messages between the struct and their 32-byte wire form, and renders
 * them as one-line trace text. Encode and Decode copy each field at the offsets in rcmsg with no
 * byte-order change, so decoding the bytes of an encoded message gives back an equal struct. The
 * text field is read only up to its first NUL; Text(), TextOf() and the descriptions all get that
 * length from TextLength(). The role decides how a description reads, since the same type number
 * means one thing in a request and another in a reply.
 */
#include "protocol/router/router_control_msg.h"

#include <algorithm>
#include <cstring>

#include "platform/escape.h"
#include "platform/ipv4.h"

namespace zel {
namespace {

// Index of the first NUL, or 20 when the field has none, so a full field is read whole and never
// past its end; "R740" followed by zeros gives 4.
std::size_t TextLength(const std::array<std::uint8_t, rcmsg::kTextSize>& text) {
  return static_cast<std::size_t>(std::find(text.begin(), text.end(), 0) - text.begin());
}

// A view into msg's own array, valid only while msg lives; it lets the text be quoted without a
// copy.
std::string_view TextOf(const RouterControlMsg& msg) {
  return {reinterpret_cast<const char*>(msg.text.data()), TextLength(msg.text)};
}

}  // namespace

// Every field other than type, ip and mac keeps its default zero, so text and value go out as zero
// bytes.
RouterControlMsg RouterControlMsg::Request(std::uint8_t type, const Ipv4Address& ip,
                                           const MacAddress& mac) {
  RouterControlMsg msg;
  msg.type = type;
  msg.ip = ip;
  msg.mac = mac;
  return msg;
}

std::string RouterControlMsg::Text() const {
  return std::string(reinterpret_cast<const char*>(text.data()), TextLength(text));
}

// Filling first means a shorter value leaves none of the old text behind; a value longer than 20
// bytes is cut at 20, and one of exactly 20 bytes has no NUL, which TextLength allows for.
void RouterControlMsg::SetText(const std::string& value) {
  text.fill(0);
  std::memcpy(text.data(), value.data(), std::min(value.size(), text.size()));
}

RouterControlBytes EncodeRouterControlMsg(const RouterControlMsg& msg) {
  // Value-initialised to zero; the five copies below then cover offsets 0 through 31.
  RouterControlBytes bytes{};
  bytes[rcmsg::kTypeOffset] = msg.type;
  std::memcpy(&bytes[rcmsg::kIpOffset], msg.ip.data(), rcmsg::kIpSize);
  std::memcpy(&bytes[rcmsg::kMacOffset], msg.mac.data(), rcmsg::kMacSize);
  std::memcpy(&bytes[rcmsg::kTextOffset], msg.text.data(), rcmsg::kTextSize);
  bytes[rcmsg::kValueOffset] = msg.value;
  return bytes;
}

bool DecodeRouterControlMsg(const std::uint8_t* data, std::size_t length, RouterControlMsg& out) {
  // Any other length is rejected, including a longer datagram that begins with a valid message.
  if (data == nullptr || length != rcmsg::kSize) return false;
  RouterControlMsg msg;
  msg.type = data[rcmsg::kTypeOffset];
  std::memcpy(msg.ip.data(), data + rcmsg::kIpOffset, rcmsg::kIpSize);
  std::memcpy(msg.mac.data(), data + rcmsg::kMacOffset, rcmsg::kMacSize);
  std::memcpy(msg.text.data(), data + rcmsg::kTextOffset, rcmsg::kTextSize);
  msg.value = data[rcmsg::kValueOffset];
  out = msg;
  return true;
}

std::string RouterControlTypeName(std::uint8_t type) {
  switch (type) {
    case RC_MSG_SEARCH: return "SEARCH";
    case RC_MSG_SET_IP: return "SET_IP";
    case RC_MSG_RESTORE_IP: return "RESTORE_IP";
    case RC_MSG_ERASE_NVRAM: return "ERASE_NVRAM";
    case RC_MSG_SWITCH_DLOADER: return "SWITCH_DLOADER";
    case RC_MSG_GET_WIRELESS_MODE: return "GET_WIRELESS_MODE";
    // std::to_string receives the type promoted to int, so type 7 gives "TYPE_7" and not a
    // character.
    default: return "TYPE_" + std::to_string(type);
  }
}

std::string DescribeRouterControlMsg(const RouterControlMsg& msg, RcRole role) {
  const std::string ip = FormatIpv4(msg.ip);
  const std::string mac = FormatMac(msg.mac);
  switch (msg.type) {
    case RC_MSG_SEARCH:
      // A search request is shown by its MAC alone, without IP or text.
      if (role == RcRole::kRequest) return "SEARCH(mac " + mac + ")";
      return "FOUND(" + mac + ", " + ip + ", " + QuoteForPrinting(TextOf(msg)) + ")";
    case RC_MSG_GET_WIRELESS_MODE:
      if (role == RcRole::kReply) {
        // The value byte is printed as a number, so mode 1 shows as "mode 1".
        return "WIRELESS_MODE(" + ip + ", " + mac + ", mode " + std::to_string(msg.value) + ")";
      }
      return "GET_WIRELESS_MODE(" + ip + ", " + mac + ")";
    case RC_MSG_SET_IP:
    case RC_MSG_RESTORE_IP:
    case RC_MSG_ERASE_NVRAM:
    case RC_MSG_SWITCH_DLOADER:
      return RouterControlTypeName(msg.type) + (role == RcRole::kReply ? "_ACK(" : "(") + ip + ", " +
             mac + ")";
    default:
      // Unknown types show every field so nothing the device sent is hidden.
      return RouterControlTypeName(msg.type) + "(" + ip + ", " + mac + ", " +
             QuoteForPrinting(TextOf(msg)) + ", value " + std::to_string(msg.value) + ")";
  }
}

}  // namespace zel
