#pragma once
// A whole regular file mapped read-only. The mapping outlives the descriptor, so
// nothing else is held open. Note: a file truncated by another process while it
// is mapped makes reads beyond the new end fault (SIGBUS); package files are
// not expected to change under a running tool.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zel {

class CFileMap {
 public:
  CFileMap() = default;
  ~CFileMap();
  CFileMap(CFileMap&& other) noexcept;
  CFileMap& operator=(CFileMap&& other) noexcept;
  CFileMap(const CFileMap&) = delete;
  CFileMap& operator=(const CFileMap&) = delete;

  // Maps `path`; refuses anything but a non-empty regular file. On failure the
  // map stays closed and `error` (when given) says why.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();

  bool IsOpen() const { return m_pData != nullptr; }
  const std::uint8_t* Data() const { return m_pData; }
  std::size_t Size() const { return m_nSize; }
  std::span<const std::uint8_t> Bytes() const { return {m_pData, m_nSize}; }

 private:
  const std::uint8_t* m_pData = nullptr;
  std::size_t m_nSize = 0;
};

}  // namespace zel
