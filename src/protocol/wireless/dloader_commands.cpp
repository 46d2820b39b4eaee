/*
 * Turns the wireless module's downloader messages into fixed-layout byte buffers with big-endian
 * multi-byte fields, reads them back, and names them for trace lines. The fixed-size encoders zero
 * their whole size through Reserve before filling fields, so reserved bytes go out as zero. They
 * return the byte count, or 0 when the buffer is null or too small. The decoders check the command
 * byte and length before reading any field. EncodeDldWriteFrame builds a complete HDLC frame, and
 * DescribeDiagPayload tries the decoders in turn to label a payload.
 */
#include "protocol/wireless/dloader_commands.h"

#include <cstdio>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/text_format.h"
#include "platform/hex_dump.h"

namespace zel {
namespace {

// Zeroes `size` bytes of `out` when they fit; false otherwise.
bool Reserve(std::uint8_t* out, std::size_t capacity, std::size_t size) {
  // A null buffer and a short buffer fail alike, and the encoders that call this then return 0.
  // Zeroing here is what leaves every reserved field at zero.
  if (out == nullptr || capacity < size) return false;
  std::memset(out, 0, size);
  return true;
}

// Empty input counts as all zero.
bool AllZero(const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (data[i] != 0) return false;
  return true;
}

}  // namespace

// DLOAD_NAK is not among these, so a negative acknowledgement is never described as an error
// response.
bool IsDiagErrorCode(std::uint8_t code) {
  return code == DIAG_BAD_CMD || code == DIAG_BAD_PARM || code == DIAG_BAD_LEN ||
         code == DIAG_BAD_MODE;
}

std::size_t EncodeDiagReset(std::uint8_t* out, std::size_t capacity) {
  if (!Reserve(out, capacity, DIAG_RESET_SIZE)) return 0;
  out[0] = DIAG_RESET_CMD;
  return DIAG_RESET_SIZE;
}

// The length must match exactly, so a longer payload that begins with the reset byte is not taken
// for a reset.
bool DecodeDiagReset(const std::uint8_t* data, std::size_t length) {
  return data != nullptr && length == DIAG_RESET_SIZE && data[0] == DIAG_RESET_CMD;
}

std::size_t EncodeDldInit(const DldInitRequest& request, std::uint8_t* out, std::size_t capacity) {
  if (!Reserve(out, capacity, dld_init::SIZE)) return 0;
  out[dld_init::CODE] = DLD_INIT_CMD;
  StoreBe32(out + dld_init::UNIT_TYPE, request.unitType);
  StoreBe32(out + dld_init::DATA_LENGTH, request.dataLength);
  out[dld_init::FLAG] = request.flag;
  return dld_init::SIZE;
}

// The reserved bytes are not checked here; DescribeDiagPayload looks at them separately.
bool DecodeDldInit(const std::uint8_t* data, std::size_t length, DldInitRequest& request) {
  if (data == nullptr || length != dld_init::SIZE || data[dld_init::CODE] != DLD_INIT_CMD)
    return false;
  request.unitType = LoadBe32(data + dld_init::UNIT_TYPE);
  request.dataLength = LoadBe32(data + dld_init::DATA_LENGTH);
  request.flag = data[dld_init::FLAG];
  return true;
}

std::size_t EncodeDldWriteHeader(const DldWriteHeader& header, std::uint8_t* out,
                                 std::size_t capacity) {
  if (!Reserve(out, capacity, dld_write::HEADER_SIZE)) return 0;
  out[dld_write::CODE] = DLD_WRITE_CMD;
  StoreBe32(out + dld_write::BLOCK_NUMBER, header.blockNumber);
  StoreBe16(out + dld_write::BLOCK_LENGTH, header.blockLength);
  return dld_write::HEADER_SIZE;
}

// blockData points into `data` rather than a copy, so it is valid only while `data` is.
bool DecodeDldWrite(const std::uint8_t* data, std::size_t length, DldWriteHeader& header,
                    const std::uint8_t*& blockData) {
  if (data == nullptr || length < dld_write::HEADER_SIZE || data[dld_write::CODE] != DLD_WRITE_CMD)
    return false;
  const std::uint16_t blockLength = LoadBe16(data + dld_write::BLOCK_LENGTH);
  // This subtraction cannot wrap because the header length was checked above. The declared block
  // length must match the payload exactly: a header declaring 4096 needs HEADER_SIZE + 4096 bytes.
  if (length - dld_write::HEADER_SIZE != blockLength) return false;
  header.blockNumber = LoadBe32(data + dld_write::BLOCK_NUMBER);
  header.blockLength = blockLength;
  blockData = data + dld_write::DATA;
  return true;
}

std::size_t EncodeDldWriteFrame(std::uint32_t blockNumber, const std::uint8_t* blockData,
                                std::size_t blockLength, std::uint8_t* out, std::size_t capacity) {
  // Capacity is checked once against DldWriteFrameBound for this block length, so the escaped
  // appends below never check room themselves.
  if (out == nullptr || blockLength > dld_write::MAX_DATA ||
      (blockLength > 0 && blockData == nullptr) || capacity < DldWriteFrameBound(blockLength))
    return 0;
  std::uint8_t header[dld_write::HEADER_SIZE];
  // The header buffer is exactly HEADER_SIZE, so Reserve inside this call always succeeds.
  EncodeDldWriteHeader({blockNumber, static_cast<std::uint16_t>(blockLength)}, header,
                       sizeof header);
  std::size_t pos = 0;
  out[pos++] = kHdlcFlag;
  // The CRC starts at 0xFFFF and runs over the header and then the data. The frame check is its
  // complement, stored low byte first, and is escaped like any other byte.
  std::uint16_t crc = 0xFFFF;
  HdlcAppendEscaped(out, pos, header, sizeof header, crc);
  HdlcAppendEscaped(out, pos, blockData, blockLength, crc);
  const std::uint16_t fcs = static_cast<std::uint16_t>(~crc);
  const std::uint8_t fcsBytes[2] = {static_cast<std::uint8_t>(fcs),
                                    static_cast<std::uint8_t>(fcs >> 8)};
  HdlcAppendEscaped(out, pos, fcsBytes, sizeof fcsBytes, crc);
  out[pos++] = kHdlcFlag;
  return pos;
}

std::size_t EncodeDldEnd(const DldEndRequest& request, std::uint8_t* out, std::size_t capacity) {
  if (!Reserve(out, capacity, dld_end::SIZE)) return 0;
  out[dld_end::CODE] = DLD_END_CMD;
  StoreBe32(out + dld_end::DATA_LENGTH, request.dataLength);
  out[dld_end::FLAG] = request.flag;
  StoreBe32(out + dld_end::UNIT_TYPE, request.unitType);
  return dld_end::SIZE;
}

bool DecodeDldEnd(const std::uint8_t* data, std::size_t length, DldEndRequest& request) {
  if (data == nullptr || length != dld_end::SIZE || data[dld_end::CODE] != DLD_END_CMD) return false;
  request.dataLength = LoadBe32(data + dld_end::DATA_LENGTH);
  request.flag = data[dld_end::FLAG];
  request.unitType = LoadBe32(data + dld_end::UNIT_TYPE);
  return true;
}

std::size_t EncodeDloaderAck(const DloaderAck& ack, std::uint8_t* out, std::size_t capacity) {
  // The empty DloaderAck that DloaderAckPrefix passes has hasBlockNumber false, so the plain
  // dld_ack::SIZE form is written.
  const std::size_t size = ack.hasBlockNumber ? dld_ack::SIZE_WITH_BLOCK : dld_ack::SIZE;
  if (!Reserve(out, capacity, size)) return 0;
  out[dld_ack::CODE] = DLOAD_ACK;
  if (ack.hasBlockNumber) StoreBe32(out + dld_ack::BLOCK_NUMBER, ack.blockNumber);
  return size;
}

bool DecodeDloaderAck(const std::uint8_t* data, std::size_t length, DloaderAck& ack) {
  if (data == nullptr || length == 0 || data[dld_ack::CODE] != DLOAD_ACK) return false;
  // An ACK of any other length is rejected even when its first byte matches.
  if (length != dld_ack::SIZE && length != dld_ack::SIZE_WITH_BLOCK) return false;
  ack.hasBlockNumber = length == dld_ack::SIZE_WITH_BLOCK;
  ack.blockNumber = ack.hasBlockNumber ? LoadBe32(data + dld_ack::BLOCK_NUMBER) : 0;
  return true;
}

std::size_t EncodeDloaderNak(const DloaderNak& nak, std::uint8_t* out, std::size_t capacity) {
  const std::size_t size = nak.hasReason ? dld_nak::SIZE_WITH_REASON : dld_nak::SIZE;
  if (!Reserve(out, capacity, size)) return 0;
  out[dld_nak::CODE] = DLOAD_NAK;
  if (nak.hasReason) StoreBe16(out + dld_nak::REASON, nak.reason);
  return size;
}

bool DecodeDloaderNak(const std::uint8_t* data, std::size_t length, DloaderNak& nak) {
  if (data == nullptr || length == 0 || data[dld_nak::CODE] != DLOAD_NAK) return false;
  if (length != dld_nak::SIZE && length != dld_nak::SIZE_WITH_REASON) return false;
  nak.hasReason = length == dld_nak::SIZE_WITH_REASON;
  nak.reason = nak.hasReason ? LoadBe16(data + dld_nak::REASON) : 0;
  return true;
}

std::size_t EncodeDiagError(std::uint8_t code, const std::uint8_t* request, std::size_t echoLength,
                            std::uint8_t* out, std::size_t capacity) {
  // echoLength < capacity: room for the status byte without 1 + echoLength overflowing.
  if (!IsDiagErrorCode(code) || (echoLength > 0 && request == nullptr) || out == nullptr ||
      echoLength >= capacity)
    return 0;
  // The output is the status byte followed by the echoed request bytes. For example, echoLength 3
  // needs a capacity of at least 4 and returns 4.
  out[0] = code;
  if (echoLength > 0) std::memcpy(out + 1, request, echoLength);
  return 1 + echoLength;
}

// This plain ACK is the expected-response prefix that ExecuteDloader sets before a reset, init or
// end command.
std::size_t DloaderAckPrefix(std::uint8_t (&out)[DLOADER_PREFIX_MAX]) {
  return EncodeDloaderAck({}, out, DLOADER_PREFIX_MAX);
}

// A block ACK carries the block number, so an acknowledgement for a different block does not match
// the prefix.
std::size_t DloaderBlockAckPrefix(std::uint32_t blockNumber,
                                  std::uint8_t (&out)[DLOADER_PREFIX_MAX]) {
  return EncodeDloaderAck({true, blockNumber}, out, DLOADER_PREFIX_MAX);
}

// Only the five listed unit types get flag 1; every other value gets 0.
std::uint8_t DloaderUnitFlag(std::uint32_t unitType) {
  switch (unitType) {
    case 0x80000:
    case 0x90000:
    case 0xB0000:
    case 0xF0000:
    case 0x100000:
      return 1;
    default:
      return 0;
  }
}

// For example, 0xA0000 gives 25000 and 0x80000 gives 7000. These are protocol milliseconds, which
// the caller scales.
std::uint32_t DldInitReadTimeoutMs(std::uint32_t unitType) {
  return (unitType == 0xA0000 || unitType == 0xB0000) ? 25000 : 7000;
}

std::string DescribeDiagPayload(const std::uint8_t* data, std::size_t length) {
  // Handling the empty case first is what makes the later data[0] reads safe.
  if (data == nullptr || length == 0) return "EMPTY";
  if (DecodeDiagReset(data, length)) return "DIAG_Reset";
  DldInitRequest init;
  if (DecodeDldInit(data, length, init)) {
    std::string line = FormatText("DLD_Init(unit=0x%08X length=%u flag=%u)", init.unitType,
                              init.dataLength, init.flag);
    // The decoder ignores the reserved bytes, so non-zero ones are flagged here for the trace.
    if (data[dld_init::RESERVED1] != 0 || data[dld_init::RESERVED2] != 0) line += " reserved!=0";
    return line;
  }
  DldWriteHeader write;
  const std::uint8_t* block = nullptr;
  if (DecodeDldWrite(data, length, write, block))
    return FormatText("DIAG_Write(block=%u length=%u)", write.blockNumber, write.blockLength);
  DldEndRequest end;
  if (DecodeDldEnd(data, length, end)) {
    std::string line = FormatText("DLD_End(unit=0x%08X length=%u flag=%u)", end.unitType,
                              end.dataLength, end.flag);
    if (data[dld_end::RESERVED1] != 0 ||
        !AllZero(data + dld_end::RESERVED2, dld_end::RESERVED2_SIZE))
      line += " reserved!=0";
    return line;
  }
  DloaderAck ack;
  if (DecodeDloaderAck(data, length, ack))
    return ack.hasBlockNumber ? FormatText("ACK(block=%u)", ack.blockNumber) : std::string("ACK");
  DloaderNak nak;
  if (DecodeDloaderNak(data, length, nak))
    return nak.hasReason ? FormatText("NAK(reason=0x%04X)", nak.reason) : std::string("NAK");
  // A payload that fits no decoder but starts with an error code is labelled with its name and the
  // echoed bytes. length - 1 cannot wrap because length is at least 1 here.
  if (IsDiagErrorCode(data[0])) {
    const char* name = data[0] == DIAG_BAD_CMD    ? "BAD_CMD"
                       : data[0] == DIAG_BAD_PARM ? "BAD_PARM"
                       : data[0] == DIAG_BAD_LEN  ? "BAD_LEN"
                                                  : "BAD_MODE";
    return std::string(name) + "(echo " + HexPreview(data + 1, length - 1, 16) + ")";
  }
  // Anything else is shown as at most 16 bytes of hex, through HexPreview.
  return "UNKNOWN(" + HexPreview(data, length, 16) + ")";
}

}  // namespace zel
