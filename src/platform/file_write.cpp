/*
 * Writes files through raw descriptors: whole-file writes that create or truncate, a replacement
 * that writes a temporary file beside the target and renames it over it, creation when missing,
 * and an append-only log handle. Every writer goes through WriteAll, which loops over short writes
 * and retries on EINTR. Failures come back as false, some with a message built from errno.
 */
#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"

namespace zel {
namespace {

// An empty view returns true at once; a write of 0 bytes counts as failure so the loop cannot spin
// forever.
bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The code is passed in because errno may already be changed by a close between the failure and
// the message.
bool Fail(std::string* error, const char* what, const std::string& path, int code) {
  if (error != nullptr) *error = std::string(what) + " " + path + ": " + std::strerror(code);
  return false;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error) {
  return WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(error, "cannot create", path, errno);
  if (!WriteAll(fd, bytes)) {
    const int code = errno;
    ::close(fd);
    return Fail(error, "cannot write", path, code);
  }
  // close can report a write error deferred by the file system, so its failure fails the whole
  // write.
  if (::close(fd) != 0) return Fail(error, "cannot close", path, errno);
  return true;
}

bool ReplaceFileSafely(const std::string& path, std::string_view content) {
  std::string target = path;
  char resolved[PATH_MAX];
  // Resolving the path makes the rename replace the link's target, not the link; when the path
  // does not exist yet realpath fails and the given path is used.
  if (realpath(path.c_str(), resolved) != nullptr) target = resolved;  // write through a symlink
  const std::size_t slash = target.rfind('/');
  // `slash > 0` skips a path directly under the root such as "/x", and a bare name has no
  // directory to make.
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(target.substr(0, slash))) return false;

  mode_t mode = 0644;
  struct stat st {};
  // The old file's permission bits are kept; a new file gets 0644.
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // mkostemp replaces the six X characters with a unique suffix; staying in the target's directory
  // keeps the rename within one file system.
  std::string temp = target + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    // A writable file in a directory we may not create files in: rewrite it
    // in place. Not crash-safe, but the only way the write can happen at all.
    if (errno != EACCES && errno != EPERM) return false;
    const int inPlace = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (inPlace < 0) return false;
    const bool written = WriteAll(inPlace, content) && fsync(inPlace) == 0;
    return (::close(inPlace) == 0) && written;
  }
  // fchmod is needed because mkostemp creates the file with mode 0600; fsync puts the data on disk
  // before the name points to it.
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  // The descriptor is closed even when an earlier step failed, and a failed close also fails the
  // result.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
  // Any failure after the temporary file was made removes it, so the target keeps its old content.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool CreateFileIfMissing(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    char buffer[256];
    if (error != nullptr) *error = strerror_r(errno, buffer, sizeof buffer);
    return false;
  }
  ::close(fd);
  return true;
}

CAppendFile::~CAppendFile() { Close(); }

bool CAppendFile::Open(const std::string& path) {
  Close();
  // O_APPEND puts each write at the current end, even when another writer has added to the file
  // meanwhile.
  m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

// A closed file gives false rather than writing anywhere.
bool CAppendFile::Append(std::string_view bytes) { return m_fd >= 0 && WriteAll(m_fd, bytes); }

void CAppendFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace zel
