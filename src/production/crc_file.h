#pragma once
// Reader of checked data files (production list files: customisation script,
// PLMN list, emergency-number list). Open verifies the header checksum and every
// payload block before anything can be read; only a fully valid file opens.
//
//   CCrcFile file;
//   std::string text;
//   if (!file.Open(path) || !file.ReadPayload(text)) { /* refuse: file.LastErrorText() */ }
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_read.h"
#include "production/crc_file_format.h"

namespace zel {

class CCrcFile {
 public:
  // Error codes kept by the object (ErrorCode()).
  static constexpr std::int32_t kErrorNone = 0;
  static constexpr std::int32_t kErrorOpen = 1;     // the file could not be opened
  static constexpr std::int32_t kErrorFormat = 2;   // bad format or checksum
  static constexpr std::int32_t kErrorMemory = 3;   // out of memory

  enum class SeekOrigin { kBegin, kCurrent, kEnd };

  CCrcFile() = default;
  ~CCrcFile();
  CCrcFile(const CCrcFile&) = delete;
  CCrcFile& operator=(const CCrcFile&) = delete;

  // Opens and verifies the whole file; true when valid, the file then stays open
  // for reading. An open file is closed first. Only regular files are accepted.
  bool Open(const std::string& path);
  // Copies the first kPublicHeaderSize (194) header bytes; false when not open.
  bool GetHeader(std::uint8_t* dest) const;
  // Positions the file relative to the payload's first byte and returns the new
  // payload position; -1 (position unchanged) when not open or the target would
  // lie before the payload.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin);
  // Reads up to `count` bytes from the current position; returns the bytes read
  // (0 at the end, when not open or on a read error).
  std::size_t Read(void* buffer, std::size_t count);
  // Reads the whole payload into `out` (seeks to its start first).
  bool ReadPayload(std::string& out);
  void Close();

  bool IsOpen() const { return m_bOpen; }
  std::int32_t ErrorCode() const { return m_nError; }
  // Plain words for the last Open failure ("" after success): which check failed.
  const std::string& LastErrorText() const { return m_strError; }
  // Header length H and payload length L as read by the last Open (0 when it got
  // no further than that); they describe the file even when it was refused.
  std::uint32_t HeaderLength() const { return m_nHeaderLength; }
  std::uint32_t PayloadLength() const { return m_nPayloadLength; }

 private:
  bool Fail(std::int32_t code, std::string text);
  bool VerifyBlocks(std::uint64_t payloadLength);

  std::int32_t m_nError = kErrorNone;
  std::string m_strError;
  CReadFile m_File;
  std::uint32_t m_nDataOffset = 0;  // H of the open file
  bool m_bOpen = false;
  std::unique_ptr<std::uint8_t[]> m_pHeader;  // kMaxHeaderLength bytes, kept once allocated
  std::uint32_t m_nHeaderLength = 0;
  std::uint32_t m_nPayloadLength = 0;
};

}  // namespace zel
