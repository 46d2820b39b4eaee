#pragma once
// The router control message: 32 bytes, one per HDLC frame, one frame per UDP
// datagram on the device port. Multi-byte fields are byte arrays copied as they
// are (no byte-order conversion).
//
//   offset  0  u8        message type (RouterControlType)
//   offset  1  4 bytes   IPv4 address, first octet first (meaning depends on the type)
//   offset  5  6 bytes   MAC address, transmission order
//   offset 11  20 bytes  text, NUL-padded (the router's version text in search replies)
//   offset 31  u8        value (the wireless module's mode in a mode reply)
//
// Requests are zero-filled and then given their fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/router/terminal_identity.h"

namespace zel {

namespace rcmsg {
inline constexpr std::size_t kSize = 32;
inline constexpr std::size_t kTypeOffset = 0;
inline constexpr std::size_t kIpOffset = 1;
inline constexpr std::size_t kIpSize = 4;
inline constexpr std::size_t kMacOffset = 5;
inline constexpr std::size_t kMacSize = 6;
inline constexpr std::size_t kTextOffset = 11;
inline constexpr std::size_t kTextSize = 20;
inline constexpr std::size_t kValueOffset = 31;
static_assert(kValueOffset + 1 == kSize);
}  // namespace rcmsg

enum RouterControlType : std::uint8_t {
  RC_MSG_SEARCH = 1,
  RC_MSG_SET_IP = 2,
  RC_MSG_RESTORE_IP = 3,
  RC_MSG_ERASE_NVRAM = 6,
  RC_MSG_SWITCH_DLOADER = 31,
  RC_MSG_GET_WIRELESS_MODE = 32,
};

// Wireless module mode reported in a mode reply: its downloader is running.
inline constexpr std::uint8_t WIRELESS_MODE_DLOADER = 1;

using RouterControlBytes = std::array<std::uint8_t, rcmsg::kSize>;

struct RouterControlMsg {
  std::uint8_t type = 0;
  Ipv4Address ip{};
  MacAddress mac{};
  std::array<std::uint8_t, rcmsg::kTextSize> text{};
  std::uint8_t value = 0;

  // A zero-filled request of `type` with the given address fields.
  static RouterControlMsg Request(std::uint8_t type, const Ipv4Address& ip, const MacAddress& mac);

  // The text field up to its first NUL (at most 20 characters).
  std::string Text() const;
  // Stores up to 20 bytes of `text`, NUL-padded.
  void SetText(const std::string& text);

  bool operator==(const RouterControlMsg&) const = default;
};

RouterControlBytes EncodeRouterControlMsg(const RouterControlMsg& msg);
// True only for exactly 32 bytes; `out` is written only on success.
bool DecodeRouterControlMsg(const std::uint8_t* data, std::size_t length, RouterControlMsg& out);

// Whether a message is read as the request the host sends or the reply the
// router sends back: a type-1 request is a SEARCH, a type-1 reply a FOUND.
enum class RcRole { kRequest, kReply };

// One-line readable form, e.g. `SEARCH(mac 00-00-00-00-00-00)` or
// `FOUND(00-11-22-33-44-55, 127.77.1.1, "R740 1.2.3")`. Text is quoted with
// non-printable bytes as \xNN so the line never breaks.
std::string DescribeRouterControlMsg(const RouterControlMsg& msg, RcRole role);
// Name of a message type ("SEARCH", "SET_IP", ...; "TYPE_7" when unknown).
std::string RouterControlTypeName(std::uint8_t type);

// Trace line prefixes: what this side sends, what it receives, and a note of
// the caller's between messages.
inline constexpr const char* kTraceSent = ">> ";
inline constexpr const char* kTraceReceived = "<< ";
inline constexpr const char* kTraceNote = "-- ";

}  // namespace zel
