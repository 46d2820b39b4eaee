/*
 * Reads regular files in two ways. ReadWholeFile pulls a file of up to a size limit into a string
 * in 64 KiB reads. CReadFile holds one descriptor for offset reads, sequential reads and seeks.
 * Both refuse anything but a regular file after fstat and retry reads interrupted by a signal.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zel {
namespace {

// A non-null `offset` selects pread at offset+done, leaving the file position alone; null uses
// read at the current position. The loop stops at `count`, at end of file or on an error, e.g. 100
// bytes asked at offset 950 of a 1000-byte file gives 50.
long long ReadLoop(int fd, void* buffer, std::size_t count, const std::uint64_t* offset) {
  std::size_t done = 0;
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = offset != nullptr ? ::pread(fd, p + done, count - done, static_cast<off_t>(*offset + done))
                                        : ::read(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes already read outweigh a later error; -1 only when the first read failed.
      return done > 0 ? static_cast<long long>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::string& out, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only ENOENT counts as missing; any other failure, such as a refused permission, is kFailed.
  if (fd < 0) return errno == ENOENT ? FileReadResult::kMissing : FileReadResult::kFailed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) {
    ::close(fd);
    return FileReadResult::kFailed;
  }
  // Cleared only after the checks pass, so an early failure leaves `out` as it was, while a
  // failure inside the loop leaves it holding the bytes read so far.
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return FileReadResult::kFailed;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) {  // grew while we read it
      ::close(fd);
      return FileReadResult::kFailed;
    }
  }
  ::close(fd);
  return FileReadResult::kOk;
}

CReadFile::~CReadFile() { Close(); }

bool CReadFile::Open(const std::string& path, std::string* error) {
  Close();
  // Non-blocking open so a FIFO or device node cannot stall us before the type check.
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (m_fd < 0) return Fail(error, "cannot open file: " + std::string(std::strerror(errno)));
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) {
    const int code = errno;
    Close();
    return Fail(error, "cannot examine file: " + std::string(std::strerror(code)));
  }
  // Only after this check is O_NONBLOCK cleared, so reads of the regular file then block as usual.
  if (!S_ISREG(info.st_mode)) {
    Close();
    return Fail(error, "not a regular file");
  }
  ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
  // A snapshot from open; later growth or truncation is not seen here.
  m_nSize = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void CReadFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nSize = 0;
}

long long CReadFile::ReadAt(void* buffer, std::size_t count, std::uint64_t offset) {
  // A closed file gives -1, just as an error before any byte does.
  return m_fd < 0 ? -1 : ReadLoop(m_fd, buffer, count, &offset);
}

long long CReadFile::Read(void* buffer, std::size_t count) {
  return m_fd < 0 ? -1 : ReadLoop(m_fd, buffer, count, nullptr);
}

bool CReadFile::SeekTo(std::uint64_t offset) {
  return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

// ReadAt does not move this position; only Read and SeekTo do.
std::int64_t CReadFile::Position() const { return m_fd < 0 ? -1 : ::lseek(m_fd, 0, SEEK_CUR); }

}  // namespace zel
