#pragma once
// Reading files that are not mapped whole (see file_map.h): small text files
// read at once, and regular files read piece by piece at chosen offsets.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

enum class FileReadResult { kOk, kMissing, kFailed };

// The whole of a regular file of at most `limit` bytes; kFailed for anything
// else (another file type, too large, or a read error; also a file that grows
// past the limit while it is read).
FileReadResult ReadWholeFile(const std::string& path, std::string& out, std::size_t limit);

// A regular file open for reading. A FIFO or device node is refused before it
// can stall the caller.
class CReadFile {
 public:
  CReadFile() = default;
  ~CReadFile();
  CReadFile(const CReadFile&) = delete;
  CReadFile& operator=(const CReadFile&) = delete;

  // False with `error` set ("cannot open file: ...", "cannot examine file: ...",
  // "not a regular file"); an open file is closed first.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  // The size when it was opened.
  std::uint64_t Size() const { return m_nSize; }

  // Reads until `count` bytes, the end of the file or an error, at `offset`
  // (ReadAt, the position unchanged) or at the current position (Read). The
  // bytes read; -1 only when an error came before any byte.
  long long ReadAt(void* buffer, std::size_t count, std::uint64_t offset);
  long long Read(void* buffer, std::size_t count);
  // Moves the current position to `offset` from the start; false on failure.
  bool SeekTo(std::uint64_t offset);
  // The current position; -1 on failure.
  std::int64_t Position() const;

 private:
  int m_fd = -1;
  std::uint64_t m_nSize = 0;
};

}  // namespace zel
