#pragma once
// Wire structures of the wireless module's diagnostic and downloader commands,
// declared once: named offsets and sizes, one bounded encode and one bounded
// decode per message, and a one-line readable form for logs and traces.
//
// Byte order: downloader fields (unit type, data length, block number, block
// length) are big-endian; diagnostic fields are little-endian (the reset
// request has none). These are HDLC payloads; framing is transport/hdlc_codec.h.
//
// Encode functions return the bytes written, 0 when `capacity` is too small.
// Decode functions return false for a payload of the wrong code or length and
// never read past `length`.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/hdlc_codec.h"

namespace zel {

// First byte of a request or response.
enum DiagCode : std::uint8_t {
  DLOAD_ACK = 0x02,       // downloader acknowledgement
  DLOAD_NAK = 0x03,       // downloader negative acknowledgement
  DIAG_RESET_CMD = 0x0A,  // restart the module
  DIAG_BAD_CMD = 0x13,    // error responses: status byte, then the request echoed
  DIAG_BAD_PARM = 0x14,
  DIAG_BAD_LEN = 0x15,
  DIAG_BAD_MODE = 0x18,
  DLD_INIT_CMD = 0x41,   // begin a unit
  DLD_WRITE_CMD = 0x42,  // one data block of a unit
  DLD_END_CMD = 0x43,    // end a unit
};

// True for the four error responses that echo the request after the status byte.
bool IsDiagErrorCode(std::uint8_t code);

// --- DIAG_Reset: 0A --------------------------------------------------------
inline constexpr std::size_t DIAG_RESET_SIZE = 1;
std::size_t EncodeDiagReset(std::uint8_t* out, std::size_t capacity);
bool DecodeDiagReset(const std::uint8_t* data, std::size_t length);

// --- DLD_Init: 41, UnitType BE32, DataLength BE32, 00, flag, 00 --------------
struct DldInitRequest {
  std::uint32_t unitType = 0;
  std::uint32_t dataLength = 0;
  std::uint8_t flag = 0;
};
namespace dld_init {
inline constexpr std::size_t CODE = 0;
inline constexpr std::size_t UNIT_TYPE = 1;    // BE32
inline constexpr std::size_t DATA_LENGTH = 5;  // BE32
inline constexpr std::size_t RESERVED1 = 9;    // 00
inline constexpr std::size_t FLAG = 10;
inline constexpr std::size_t RESERVED2 = 11;   // 00
inline constexpr std::size_t SIZE = 12;
}  // namespace dld_init
std::size_t EncodeDldInit(const DldInitRequest& request, std::uint8_t* out, std::size_t capacity);
bool DecodeDldInit(const std::uint8_t* data, std::size_t length, DldInitRequest& request);

// --- DIAG_Write: 42, block number BE32, block length BE16, block data --------
struct DldWriteHeader {
  std::uint32_t blockNumber = 0;  // 1 for a unit's first block
  std::uint16_t blockLength = 0;
};
namespace dld_write {
inline constexpr std::size_t CODE = 0;
inline constexpr std::size_t BLOCK_NUMBER = 1;  // BE32
inline constexpr std::size_t BLOCK_LENGTH = 5;  // BE16
inline constexpr std::size_t HEADER_SIZE = 7;
inline constexpr std::size_t DATA = HEADER_SIZE;
// The download sends blocks of at most this size; the frame buffer holds one.
inline constexpr std::size_t MAX_DATA = 4096;
}  // namespace dld_write
std::size_t EncodeDldWriteHeader(const DldWriteHeader& header, std::uint8_t* out,
                                 std::size_t capacity);
// Decodes the header and points `blockData` at the block inside `data`; the
// payload must hold exactly blockLength data bytes.
bool DecodeDldWrite(const std::uint8_t* data, std::size_t length, DldWriteHeader& header,
                    const std::uint8_t*& blockData);

// The whole HDLC frame of a data block, with a leading flag, built with one
// running FCS over the header and the data (no copy of the data first).
// `blockLength` must not exceed dld_write::MAX_DATA. Returns the frame length,
// 0 when the block is too long or `capacity` is below
// DldWriteFrameBound(blockLength).
inline constexpr std::size_t DldWriteFrameBound(std::size_t blockLength) {
  return HdlcEncodedBound(dld_write::HEADER_SIZE + blockLength);  // 8212 for 4096 bytes
}
inline constexpr std::size_t DLD_WRITE_FRAME_CAPACITY = DldWriteFrameBound(dld_write::MAX_DATA);
std::size_t EncodeDldWriteFrame(std::uint32_t blockNumber, const std::uint8_t* blockData,
                                std::size_t blockLength, std::uint8_t* out, std::size_t capacity);

// --- DLD_End: 43, DataLength BE32, 00, flag, UnitType BE32, 12 x 00 ----------
struct DldEndRequest {
  std::uint32_t dataLength = 0;
  std::uint8_t flag = 0;
  std::uint32_t unitType = 0;
};
namespace dld_end {
inline constexpr std::size_t CODE = 0;
inline constexpr std::size_t DATA_LENGTH = 1;  // BE32
inline constexpr std::size_t RESERVED1 = 5;    // 00
inline constexpr std::size_t FLAG = 6;
inline constexpr std::size_t UNIT_TYPE = 7;    // BE32
inline constexpr std::size_t RESERVED2 = 11;   // 12 x 00
inline constexpr std::size_t RESERVED2_SIZE = 12;
inline constexpr std::size_t SIZE = 23;
}  // namespace dld_end
std::size_t EncodeDldEnd(const DldEndRequest& request, std::uint8_t* out, std::size_t capacity);
bool DecodeDldEnd(const std::uint8_t* data, std::size_t length, DldEndRequest& request);

// --- Responses ----------------------------------------------------------------
// Acknowledgement: 02, optionally followed by the acknowledged block number
// BE32 (the module echoes it for data blocks; the reset answer is 02 alone).
// Negative acknowledgement: 03, optionally followed by a BE16 reason code.
struct DloaderAck {
  bool hasBlockNumber = false;
  std::uint32_t blockNumber = 0;
};
struct DloaderNak {
  bool hasReason = false;
  std::uint16_t reason = 0;
};
namespace dld_ack {
inline constexpr std::size_t CODE = 0;
inline constexpr std::size_t BLOCK_NUMBER = 1;  // BE32, optional
inline constexpr std::size_t SIZE = 1;
inline constexpr std::size_t SIZE_WITH_BLOCK = 5;
}  // namespace dld_ack
namespace dld_nak {
inline constexpr std::size_t CODE = 0;
inline constexpr std::size_t REASON = 1;  // BE16, optional
inline constexpr std::size_t SIZE = 1;
inline constexpr std::size_t SIZE_WITH_REASON = 3;
}  // namespace dld_nak
std::size_t EncodeDloaderAck(const DloaderAck& ack, std::uint8_t* out, std::size_t capacity);
bool DecodeDloaderAck(const std::uint8_t* data, std::size_t length, DloaderAck& ack);
std::size_t EncodeDloaderNak(const DloaderNak& nak, std::uint8_t* out, std::size_t capacity);
bool DecodeDloaderNak(const std::uint8_t* data, std::size_t length, DloaderNak& nak);

// Error response: one of the IsDiagErrorCode status bytes, then the request
// echoed (the caller decides how much of it: `echoLength` bytes). Returns 0 for
// another code, a missing request or too small a `capacity`.
std::size_t EncodeDiagError(std::uint8_t code, const std::uint8_t* request, std::size_t echoLength,
                            std::uint8_t* out, std::size_t capacity);

// Expected-response prefix of the frame queue: 02 for the commands built on
// Execute, 02 + block number BE32 for a data block. Returns its length.
inline constexpr std::size_t DLOADER_PREFIX_MAX = 5;
std::size_t DloaderAckPrefix(std::uint8_t (&out)[DLOADER_PREFIX_MAX]);
std::size_t DloaderBlockAckPrefix(std::uint32_t blockNumber,
                                  std::uint8_t (&out)[DLOADER_PREFIX_MAX]);

// --- Unit-type rules ------------------------------------------------------------
// Flag byte of DLD_Init and DLD_End: 1 for the unit types 0x80000, 0x90000,
// 0xB0000, 0xF0000 and 0x100000, else 0.
std::uint8_t DloaderUnitFlag(std::uint32_t unitType);
// Read time-out of DLD_Init in protocol milliseconds (before scaling): the module
// takes long to erase the regions of 0xA0000 and 0xB0000.
std::uint32_t DldInitReadTimeoutMs(std::uint32_t unitType);

// --- Readable forms ---------------------------------------------------------------
// One line per payload, e.g. "DLD_Init(unit=0x000A0000 length=1024 flag=0)",
// "DIAG_Write(block=3 length=4096)", "ACK(block=3)", "NAK(reason=0x0001)",
// "BAD_LEN(echo 41 00 0A ...)"; anything else as "UNKNOWN(<hex>)".
std::string DescribeDiagPayload(const std::uint8_t* data, std::size_t length);

}  // namespace zel
