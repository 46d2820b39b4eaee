#pragma once
// Writing files. Every file the program writes goes through here: whole files
// (packages, checked files), safe replacements (settings), files created for
// later updates and append-only logs. Failures are results, never exceptions.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zel {

// Creates or truncates `path` (mode 0644) and writes `bytes`. False with
// `error` ("cannot create|write|close PATH: reason") set on failure.
bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error = nullptr);
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Replaces `path` by a file holding `content` so that a crash leaves either the
// old or the new file, never half of one: a temporary file in the same
// directory (made when missing), flushed to disk, renamed over the old one. A
// symbolic link is written through to its target, the old file's mode is kept.
// Where no temporary file can be made beside a writable file, the file is
// rewritten in place instead (the only way the write can happen at all).
bool ReplaceFileSafely(const std::string& path, std::string_view content);

// Creates `path` when it is missing and never truncates it. The file is opened
// for reading and writing, so one the process may not write fails too. False
// with the system's description of the error in `error`.
bool CreateFileIfMissing(const std::string& path, std::string* error = nullptr);

// A file that lines are appended to (mode 0644, so the operator can follow it
// while it grows). Earlier content stays; every write lands at the end.
class CAppendFile {
 public:
  CAppendFile() = default;
  ~CAppendFile();
  CAppendFile(const CAppendFile&) = delete;
  CAppendFile& operator=(const CAppendFile&) = delete;

  // Creates the file when missing; an open file is closed first.
  bool Open(const std::string& path);
  // Writes all of `bytes`; false when the write failed (the rest is dropped).
  bool Append(std::string_view bytes);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace zel
