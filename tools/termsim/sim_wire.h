#pragma once
// The device side of the terminal's wire formats: router control messages (UDP),
// router packets and downloader commands (HDLC frames on the TCP link). Every
// field offset lives here; the services speak in decoded fields.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::termsim {

using Mac = std::array<std::uint8_t, 6>;

std::string FormatMac(const Mac& mac);  // "00-11-22-AA-BB-CC"
std::string Hex32Text(std::uint32_t value);  // "0x100" (unit types)
std::string Hex16Text(std::uint16_t value);  // "0x1D0F" (CRC-16 values)
bool ParseMac(const std::string& text, Mac& out);  // accepts '-' or ':' separators
bool IsEmptyMac(const Mac& mac);

// --- Router control message (32 bytes, one HDLC frame per datagram) ---------

inline constexpr std::size_t kControlMsgSize = 32;
inline constexpr std::size_t kControlTextSize = 20;

enum ControlMsgType : std::uint8_t {
  kMsgSearch = 1,
  kMsgSetIp = 2,
  kMsgRestoreIp = 3,
  kMsgEraseNvram = 6,
  kMsgSwitchDloader = 31,
  kMsgGetWirelessMode = 32,
};

struct ControlMsg {
  std::uint8_t type = 0;
  std::uint32_t ip = 0;  // host order; on the wire first octet first at offset 1
  Mac mac{};             // offset 5
  std::array<std::uint8_t, kControlTextSize> text{};  // offset 11, NUL-padded
  std::uint8_t value = 0;                             // offset 31
};

// Exactly 32 bytes, else false.
bool DecodeControlMsg(const std::uint8_t* payload, std::size_t length, ControlMsg& out);
std::array<std::uint8_t, kControlMsgSize> EncodeControlMsg(const ControlMsg& msg);
void SetControlText(ControlMsg& msg, const std::string& text);  // cut to 20 characters
std::string ControlText(const ControlMsg& msg);
const char* ControlMsgName(std::uint8_t type);
// "SEARCH", "SET_IP(127.77.1.201, 00-11-22-..)", "MODE_REPLY(.., mode 1)".
std::string DescribeControlMsg(const ControlMsg& msg, bool reply);

// --- Router packet (40 bytes) --------------------------------------------------

inline constexpr std::size_t kRouterPacketSize = 40;
inline constexpr std::uint8_t kRouterPacketMarker = 0xFF;
inline constexpr std::size_t kRouterPacketNameOffset = 1;
inline constexpr std::size_t kRouterPacketNameSize = 12;
inline constexpr std::size_t kRouterPacketValueOffset = 30;
// The result code with which the router reports a flashed image.
inline constexpr std::uint32_t kRouterResultOk = 4;

enum class RouterPacketKind { kRut, kDload, kOther };

struct RouterPacket {
  RouterPacketKind kind = RouterPacketKind::kOther;
  std::string name;
  std::uint32_t value = 0;
};

// Marker 0xFF and exactly 40 bytes, else false.
bool DecodeRouterPacket(const std::uint8_t* payload, std::size_t length, RouterPacket& out);
std::array<std::uint8_t, kRouterPacketSize> BuildRouterResultPacket(std::uint32_t code);
std::string DescribeRouterPacket(const RouterPacket& packet);

// --- Downloader commands and responses ----------------------------------------

enum DownloaderCode : std::uint8_t {
  kCmdReset = 0x0A,
  kCmdInit = 0x41,
  kCmdWrite = 0x42,
  kCmdEnd = 0x43,
  kRspAck = 0x02,
  kRspNak = 0x03,
  kRspBadCommand = 0x13,
  kRspBadParams = 0x14,
  kRspBadLength = 0x15,
  kRspBadMode = 0x18,
};

inline constexpr std::size_t kDldInitSize = 12;
inline constexpr std::size_t kDldEndSize = 23;
inline constexpr std::size_t kDldWriteHeaderSize = 7;
inline constexpr std::size_t kDldMaxBlock = 4096;

// Reasons carried in the two bytes after a negative acknowledgement.
enum NakReason : std::uint16_t {
  kNakInjected = 0x0001,
  kNakSequence = 0x0002,
  kNakLength = 0x0003,
  kNakNoUnit = 0x0004,
  kNakOverflow = 0x0005,
  kNakMismatch = 0x0006,
  kNakIncomplete = 0x0007,
};

struct DldInit {
  std::uint32_t unitType = 0;
  std::uint32_t dataLength = 0;
  std::uint8_t flag = 0;
};
struct DldWrite {
  std::uint32_t block = 0;
  std::uint16_t length = 0;
  const std::uint8_t* data = nullptr;  // points into the decoded frame
};
struct DldEnd {
  std::uint32_t dataLength = 0;
  std::uint8_t flag = 0;
  std::uint32_t unitType = 0;
};

bool DecodeDldInit(const std::uint8_t* p, std::size_t n, DldInit& out);    // exactly 12 bytes
bool DecodeDldWrite(const std::uint8_t* p, std::size_t n, DldWrite& out);  // 7 + declared length
bool DecodeDldEnd(const std::uint8_t* p, std::size_t n, DldEnd& out);      // exactly 23 bytes

// The flag the client must send with a unit of this type.
std::uint8_t ExpectedUnitFlag(std::uint32_t unitType);

std::vector<std::uint8_t> MakeAck();
std::vector<std::uint8_t> MakeNak(NakReason reason);
// Error response that echoes (at most 16 bytes of) the request after the status byte.
std::vector<std::uint8_t> MakeErrorEcho(std::uint8_t status, const std::uint8_t* request,
                                        std::size_t length);

// "DLD_WRITE(unit 0x100, block 3, 4096 B)"; `unitType` names the open unit (0: none).
std::string DescribeDownloaderCommand(const std::uint8_t* p, std::size_t n, std::uint32_t unitType);
// "ACK", "NAK(00 02)", "BAD_MODE(...)".
std::string DescribeDownloaderResponse(const std::vector<std::uint8_t>& response);

// A device frame: leading flag, escaped payload and FCS, closing flag. With
// `corruptFcs` the FCS is deliberately wrong (fault injection).
std::vector<std::uint8_t> EncodeDeviceFrame(const std::uint8_t* payload, std::size_t length,
                                            bool corruptFcs);

// Big-endian fields of the downloader commands.
std::uint32_t LoadBe32(const std::uint8_t* p);
std::uint16_t LoadBe16(const std::uint8_t* p);

}  // namespace zel::termsim
