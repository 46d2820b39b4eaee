/*
 * Opens a checked data file and refuses it unless every layer agrees: the stored header length,
 * the header checksum, the total file size and each payload block checksum. Open reads and checks
 * the header into a buffer that is allocated once and reused across opens. VerifyBlocks then reads
 * the payload block by block and compares each CRC-16 with its entry in the header's table. Every
 * refusal goes through Fail, which records a code and text and closes the file, so IsOpen becomes
 * true only at the end of an Open that passed every check. After that, Seek and Read work in
 * payload coordinates, where offset 0 is file byte H, and ReadPayload combines the two.
 */
#include "production/crc_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/crc16.h"

namespace zel {
namespace crcfile {

// Computes the checksum without changing the header by feeding the CRC three runs: bytes 0..89,
// then two zero bytes in place of the stored field, then bytes 92 up to length. The CRC starts at
// 0xFFFF and is inverted at the end. length must be at least 92, or the size of the last run wraps
// around.
std::uint16_t HeaderChecksum(const std::uint8_t* header, std::size_t length) {
  static constexpr std::uint8_t kZero[2] = {0, 0};
  std::uint16_t crc = Crc16UpdateBlock(0xFFFF, header, kHeaderChecksumOffset);
  crc = Crc16UpdateBlock(crc, kZero, 2);
  crc = Crc16UpdateBlock(crc, header + kHeaderChecksumOffset + 2, length - kHeaderChecksumOffset - 2);
  return static_cast<std::uint16_t>(~crc);
}

}  // namespace crcfile

namespace {

using namespace crcfile;

// Formats the value as four upper-case hex digits, so 0x00AB gives "0x00AB". Those six characters
// plus the terminator fit in the 8-byte buffer.
std::string Hex16(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

}  // namespace

CCrcFile::~CCrcFile() { Close(); }

// Always returns false, so callers can write return Fail(...). It also closes the file, so a
// refused Open leaves nothing open.
bool CCrcFile::Fail(std::int32_t code, std::string text) {
  m_nError = code;
  m_strError = std::move(text);
  m_File.Close();
  m_bOpen = false;
  return false;
}

bool CCrcFile::Open(const std::string& path) {
  Close();
  m_nError = kErrorNone;
  m_strError.clear();
  m_nDataOffset = 0;
  m_nHeaderLength = 0;
  m_nPayloadLength = 0;

  // The header buffer is allocated on first use and then kept. Zeroing it on each Open keeps bytes
  // of an earlier file out of this one.
  if (!m_pHeader) {
    m_pHeader.reset(new (std::nothrow) std::uint8_t[kMaxHeaderLength]);
    if (!m_pHeader) return Fail(kErrorMemory, "out of memory");
  }
  std::memset(m_pHeader.get(), 0, kMaxHeaderLength);

  std::string openError;
  if (!m_File.Open(path, &openError)) return Fail(kErrorOpen, openError);
  const std::uint64_t fileSize = m_File.Size();

  std::uint8_t* header = m_pHeader.get();
  // Only the 4-byte length field is read first, because the full header's size is unknown until it
  // has been checked against 194..10240.
  if (m_File.ReadAt(header, 4, 0) != 4)
    return Fail(kErrorFormat, "file too short to hold a header length (" + std::to_string(fileSize) + " bytes)");
  const std::uint32_t headerLength = LoadLe32(header + kHeaderLengthOffset);
  m_nHeaderLength = headerLength;
  if (headerLength < kMinHeaderLength || headerLength > kMaxHeaderLength)
    return Fail(kErrorFormat, "header length " + std::to_string(headerLength) + " outside " +
                                  std::to_string(kMinHeaderLength) + ".." + std::to_string(kMaxHeaderLength));
  if (fileSize < headerLength)
    return Fail(kErrorFormat, "file of " + std::to_string(fileSize) + " bytes shorter than its header length " +
                                  std::to_string(headerLength));
  if (m_File.ReadAt(header, headerLength, 0) != static_cast<long long>(headerLength))
    return Fail(kErrorFormat, "header could not be read");

  const std::uint16_t stored = LoadLe16(header + kHeaderChecksumOffset);
  const std::uint16_t computed = HeaderChecksum(header, headerLength);
  if (stored != computed)
    return Fail(kErrorFormat, "header checksum mismatch (stored " + Hex16(stored) + ", computed " + Hex16(computed) + ")");

  const std::uint32_t payloadLength = LoadLe32(header + kPayloadLengthOffset);
  m_nPayloadLength = payloadLength;
  // The sum is formed in 64 bits so H + L cannot wrap; H 200 and L 1000 need a file of exactly
  // 1200 bytes. For the table check that follows, L 40000 gives BlockCount 3, so H must be at
  // least 192 + 6 = 198.
  if (fileSize != std::uint64_t{headerLength} + payloadLength)
    return Fail(kErrorFormat, "file size " + std::to_string(fileSize) + " differs from header length " +
                                  std::to_string(headerLength) + " + payload length " + std::to_string(payloadLength));
  // The block table must lie inside the header: a long payload behind a short
  // header would otherwise have its checksums taken from beyond the header.
  if (MinHeaderFor(payloadLength) > headerLength)
    return Fail(kErrorFormat, "header of " + std::to_string(headerLength) + " bytes too short for its " +
                                  std::to_string(BlockCount(payloadLength)) + " block checksums");

  // Set before VerifyBlocks, which reads each block at m_nDataOffset plus the bytes already
  // checked.
  m_nDataOffset = headerLength;
  if (!VerifyBlocks(payloadLength)) return false;
  // Moves the position to payload byte 0, where Read and a kCurrent Seek start after a successful
  // Open.
  if (!m_File.SeekTo(headerLength))
    return Fail(kErrorFormat, "cannot seek to the payload: " + std::string(std::strerror(errno)));
  m_bOpen = true;
  return true;
}

// Loops until a short read. For L 20000 it checks block 0 (16384 bytes), then block 1 (3616
// bytes), and stops. For L 16384 the second read returns 0 bytes, and that empty block is compared
// with table entry 1. Reading more blocks than the table holds, or a total other than L, means the
// file changed after the size check.
bool CCrcFile::VerifyBlocks(std::uint64_t payloadLength) {
  std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[kBlockSize]);
  if (!work) return Fail(kErrorMemory, "out of memory");
  const std::uint8_t* table = m_pHeader.get() + kBlockTableOffset;
  const std::uint64_t blocks = BlockCount(payloadLength);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0;; ++i) {
    const long long got = m_File.ReadAt(work.get(), kBlockSize, m_nDataOffset + total);
    if (got < 0) return Fail(kErrorFormat, "read error in payload: " + std::string(std::strerror(errno)));
    // The size check above fixes the block count; a file growing meanwhile must
    // not lead us past the table.
    if (i >= blocks) return Fail(kErrorFormat, "payload changed while being checked");
    const std::uint16_t computed = Crc16(work.get(), static_cast<std::size_t>(got));
    const std::uint16_t stored = LoadLe16(table + 2 * i);
    if (computed != stored)
      return Fail(kErrorFormat, "payload block " + std::to_string(i) + " checksum mismatch (stored " + Hex16(stored) +
                                    ", computed " + Hex16(computed) + ")");
    total += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) != kBlockSize) break;
  }
  if (total != payloadLength) return Fail(kErrorFormat, "payload changed while being checked");
  return true;
}

bool CCrcFile::GetHeader(std::uint8_t* dest) const {
  if (!m_bOpen) return false;
  std::memcpy(dest, m_pHeader.get(), kPublicHeaderSize);
  return true;
}

// Translates the request to file offsets: kBegin counts from H, kEnd from H + L, and kCurrent from
// the file's absolute position. With H 200 and L 1000, Seek(-10, kEnd) targets file offset 1190
// and returns 990. A target before H, or an addition that would overflow int64, returns -1 before
// the file is moved.
std::int64_t CCrcFile::Seek(std::int64_t offset, SeekOrigin origin) {
  if (!m_bOpen) return -1;
  std::int64_t base = 0;
  switch (origin) {
    case SeekOrigin::kBegin: base = m_nDataOffset; break;
    case SeekOrigin::kCurrent: base = m_File.Position(); break;
    case SeekOrigin::kEnd: base = std::int64_t{m_nDataOffset} + m_nPayloadLength; break;
  }
  if (base < 0) return -1;
  if (offset > 0 && offset > std::numeric_limits<std::int64_t>::max() - base) return -1;
  const std::int64_t target = base + offset;
  if (target < static_cast<std::int64_t>(m_nDataOffset)) return -1;
  if (!m_File.SeekTo(static_cast<std::uint64_t>(target))) return -1;
  return target - m_nDataOffset;
}

std::size_t CCrcFile::Read(void* buffer, std::size_t count) {
  if (!m_bOpen || count == 0) return 0;
  const long long got = m_File.Read(buffer, count);
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Seek to 0 must return 0, so a reader that has already moved the position still gets the whole
// payload. A short read clears out, so callers never see a partial payload.
bool CCrcFile::ReadPayload(std::string& out) {
  out.clear();
  if (!m_bOpen || Seek(0, SeekOrigin::kBegin) != 0) return false;
  try {
    out.resize(m_nPayloadLength);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t got = Read(out.data(), out.size());
  if (got != out.size()) {
    out.clear();
    return false;
  }
  return true;
}

void CCrcFile::Close() {
  // The header bytes are wiped only when a file was open; the buffer itself stays allocated for
  // the next Open.
  if (m_bOpen) std::memset(m_pHeader.get(), 0, kMaxHeaderLength);
  m_File.Close();
  m_bOpen = false;
}

}  // namespace zel
