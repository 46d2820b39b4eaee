#pragma once
// CConfigIni: the small wrapper through which "CustomizedInfo.ini" is read and
// written (profile-file semantics of platform/profile_file.h).
#include <cstddef>
#include <string>

namespace zel {

class CConfigIni {
 public:
  // Values are read as by a 256-byte buffer: a longer value in the file is cut
  // to its first 255 characters (the reader still reports success).
  static constexpr std::size_t VALUE_LIMIT = 255;

  // Creates the file (and its directory) when missing, never truncates it, and
  // records its full path for every later call. An empty path fails with
  // "Invalid path\r\n"; an open failure leaves the system's description of the
  // error (at most 255 characters) as the last failure.
  bool Open(const std::string& path);

  // Absent key or empty value: false, "Invalid AppName or KeyName.\r\n", destination unchanged.
  bool GetInt(const std::string& section, const std::string& key, int& value);
  bool GetString(const std::string& section, const std::string& key, std::string& value);
  // A write the file refuses (no open file, names or value that cannot be
  // stored): false, "Invalid AppName or KeyName.\r\n".
  bool WriteInt(const std::string& section, const std::string& key, int value);
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);

  const std::string& LastError() const { return m_strLastError; }
  const std::string& Path() const { return m_strPath; }

 private:
  bool Fail(const char* text);

  std::string m_strLastError;
  std::string m_strPath;
};

// The C library's atoi rule without its undefined overflow: optional blanks and
// sign, then decimal digits up to the first other character; 0 when there are
// none; clamped to the int range.
int AtoiRule(const std::string& text);
// The same for long (atol).
long AtolRule(const std::string& text);

}  // namespace zel
