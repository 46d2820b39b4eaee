#pragma once
// Test helpers: a scratch directory removed at the end of the test, and
// environment variables restored at the end of the test.
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

// mkdtemp under $TMPDIR (or /tmp); removed recursively on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending with '/'.
  const std::string& Path() const { return m_strPath; }
  std::string File(const std::string& name) const { return m_strPath + name; }

 private:
  std::string m_strPath;
};

// Sets (or unsets, with std::nullopt) environment variables; the previous
// values come back on destruction.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) { Set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Whole-file helpers (binary, exact bytes).
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace zel::test
