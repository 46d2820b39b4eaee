/*
 * Builds the byte image of a checked data file in memory: a zero-filled header, the length fields,
 * one CRC-16 per payload block, the payload at offset H, and last the header checksum. The
 * checksum has to come last because it covers every other header field. WriteCrcFile passes a
 * successfully built image to WriteWholeFile.
 */
#include "production/crc_file_writer.h"

#include <algorithm>

#include "platform/crc16.h"
#include "platform/file_write.h"
#include "production/crc_file_format.h"

namespace zel {

using namespace crcfile;

bool BuildCrcFile(std::string_view payload, std::vector<std::uint8_t>& out, std::uint32_t headerLength) {
  out.clear();
  const std::uint64_t needed = std::max<std::uint64_t>(MinHeaderFor(payload.size()), kMinHeaderLength);
  // Capping at 10241 keeps the uint32 cast from wrapping, so a payload that needs a larger header
  // fails the next check. With H at most 10240, the table holds 5024 checksums, so payloads of up
  // to 5024 × 16384 − 1 bytes fit.
  if (headerLength == 0) headerLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(needed, kMaxHeaderLength + 1));
  if (headerLength < kMinHeaderLength || headerLength > kMaxHeaderLength || headerLength < needed) return false;
  if (payload.size() > 0xFFFFFFFFu) return false;

  out.assign(headerLength + payload.size(), 0);
  StoreLe32(out.data() + kHeaderLengthOffset, headerLength);
  StoreLe32(out.data() + kPayloadLengthOffset, static_cast<std::uint32_t>(payload.size()));
  const auto* data = reinterpret_cast<const std::uint8_t*>(payload.data());
  for (std::uint64_t i = 0; i < BlockCount(payload.size()); ++i) {
    const std::size_t start = static_cast<std::size_t>(i * kBlockSize);
    // The final block may be empty: a 16384-byte payload gets a second table entry computed over 0
    // bytes.
    const std::size_t length = std::min(kBlockSize, payload.size() - start);
    StoreLe16(out.data() + kBlockTableOffset + 2 * i, Crc16(data + start, length));
  }
  std::copy(data, data + payload.size(), out.begin() + headerLength);
  ResealCrcFileHeader(out);
  return true;
}

bool WriteCrcFile(const std::string& path, std::string_view payload, std::uint32_t headerLength) {
  std::vector<std::uint8_t> bytes;
  if (!BuildCrcFile(payload, bytes, headerLength)) return false;
  return WriteWholeFile(path, bytes);
}

void ResealCrcFileHeader(std::vector<std::uint8_t>& file) {
  if (file.size() < kHeaderChecksumOffset + 2) return;
  // Clamped to at least 92 so HeaderChecksum's run lengths stay valid, and to the file's size so a
  // stored length beyond the data reads no further than the data.
  const std::size_t length = std::clamp<std::size_t>(LoadLe32(file.data() + kHeaderLengthOffset),
                                                     kHeaderChecksumOffset + 2, file.size());
  StoreLe16(file.data() + kHeaderChecksumOffset, HeaderChecksum(file.data(), length));
}

}  // namespace zel
