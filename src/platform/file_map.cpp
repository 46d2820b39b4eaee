/*
 * Maps a whole non-empty regular file read-only and private, and owns that mapping. Moving hands
 * it over and leaves the source empty, and Close or destruction unmaps it. Open closes any earlier
 * mapping first and leaves the object closed on every failure.
 */
#include "platform/file_map.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zel {
namespace {

// Returns false so every error path can be a single `return Fail(...)`, and a null `error` just
// drops the text.
bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

CFileMap::~CFileMap() { Close(); }

// The source is left null and zero so that its destructor unmaps nothing.
CFileMap::CFileMap(CFileMap&& other) noexcept
    : m_pData(std::exchange(other.m_pData, nullptr)), m_nSize(std::exchange(other.m_nSize, 0)) {}

CFileMap& CFileMap::operator=(CFileMap&& other) noexcept {
  // Without this check a self-move would unmap the mapping it is about to keep.
  if (this != &other) {
    Close();
    m_pData = std::exchange(other.m_pData, nullptr);
    m_nSize = std::exchange(other.m_nSize, 0);
  }
  return *this;
}

bool CFileMap::Open(const std::string& path, std::string* error) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(error, "cannot open " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved before close, which may overwrite errno.
    int code = errno;
    ::close(fd);
    return Fail(error, "cannot examine " + path + ": " + std::strerror(code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(error, path + " is not a regular file");
  }
  // An empty file is refused here because mmap rejects a zero length.
  if (info.st_size <= 0) {
    ::close(fd);
    return Fail(error, path + " is empty");
  }
  std::size_t size = static_cast<std::size_t>(info.st_size);
  // The callers read every byte right away (packages are checked in full), so the
  // pages are mapped in one go rather than faulted in one by one.
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  // Taken before close for the same reason; it is only used when the map failed.
  int code = errno;
  ::close(fd);
  if (view == MAP_FAILED) return Fail(error, "cannot map " + path + ": " + std::strerror(code));
  m_pData = static_cast<const std::uint8_t*>(view);
  m_nSize = size;
  return true;
}

void CFileMap::Close() {
  // munmap takes a non-const pointer; the mapping is PROT_READ, so nothing is written through it.
  if (m_pData != nullptr) ::munmap(const_cast<std::uint8_t*>(m_pData), m_nSize);
  m_pData = nullptr;
  m_nSize = 0;
}

}  // namespace zel
