/*
 * Provides test scratch state that undoes itself. TempDir creates a unique directory with mkdtemp
 * and removes it recursively on destruction. ScopedEnv records each variable's prior value before
 * changing it and puts the values back in reverse order. The two file helpers read and write raw
 * bytes.
 */
#include "support/temp_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace zel::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used only when it is an absolute path; otherwise /tmp.
  std::string pattern = (base != nullptr && *base == '/') ? std::string(base) : std::string("/tmp");
  if (pattern.back() != '/') pattern.push_back('/');
  pattern += "zel-test-XXXXXX";
  // Aborting means every TempDir that exists owns a real directory.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  m_strPath = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_strPath, ec);
}

ScopedEnv::~ScopedEnv() {
  // Reverse order makes a name set twice end at its original value: with X unset, Set(X,"a") then
  // Set(X,"b") saves (X,none),(X,"a"), so X goes back to "a" and is then unset.
  for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
  const char* old = std::getenv(name.c_str());
  m_saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // False when the file could not be opened or the write failed.
  return static_cast<bool>(out);
}

}  // namespace zel::test
