/*
 * Reads and writes one profile file through CConfigIni. Open makes sure the file and its directory
 * exist and records the resolved path, and after that the Get and Write calls go through
 * ReadProfileString and WriteProfileString on that path. Each failure stores a message in
 * m_strLastError and returns false. Any call made before a successful Open fails the same way,
 * because the stored path is empty. Integer values are parsed by AtoiRule, a parse that cannot
 * overflow, built on ParseLeadingInteger.
 */
#include "production/config_ini.h"

#include <climits>
#include <cstdlib>

#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/profile_file.h"

namespace zel {
namespace {

const char kInvalidPath[] = "Invalid path\r\n";
const char kInvalidName[] = "Invalid AppName or KeyName.\r\n";

// Blanks are a space or '\t' through '\r', as with isspace in the C locale. For int: "  -42abc"
// gives -42; "99999999999" stops at cap 2147483648 and returns INT_MAX; "-2147483648" reaches cap
// and returns INT_MIN; "abc" gives 0.
template <typename T>
T ParseLeadingInteger(const std::string& text, T low, T high) {
  // Magnitudes are collected unsigned and capped just past the range, so a
  // long digit string cannot overflow.
  const unsigned long long cap = static_cast<unsigned long long>(high) + 1;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned long long>(text[i] - '0');
    if (magnitude > cap) magnitude = cap;
  }
  // A magnitude below cap fits in T before it is negated, so the negation cannot overflow; a
  // magnitude equal to cap can only mean low.
  if (negative) return magnitude >= cap ? low : static_cast<T>(-static_cast<T>(magnitude));
  return magnitude > static_cast<unsigned long long>(high) ? high : static_cast<T>(magnitude);
}

}  // namespace

int AtoiRule(const std::string& text) { return ParseLeadingInteger<int>(text, INT_MIN, INT_MAX); }

long AtolRule(const std::string& text) {
  return ParseLeadingInteger<long>(text, LONG_MIN, LONG_MAX);
}

bool CConfigIni::Fail(const char* text) {
  m_strLastError = text;
  return false;
}

bool CConfigIni::Open(const std::string& path) {
  if (path.empty()) return Fail(kInvalidPath);
  std::size_t slash = path.rfind('/');
  // slash > 0 skips a file directly under '/'. The result of MakeDirectories is ignored.
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
  std::string error;
  if (!CreateFileIfMissing(path, &error)) {
    m_strLastError = error.substr(0, VALUE_LIMIT);
    return false;
  }
  char resolved[PATH_MAX];
  // Resolving the path once makes later calls independent of the working directory. If realpath
  // fails, the path is kept as it was given.
  m_strPath = realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
  return true;
}

bool CConfigIni::GetString(const std::string& section, const std::string& key, std::string& value) {
  std::string read;
  // An empty m_strPath means Open has not succeeded yet.
  if (m_strPath.empty() || !ReadProfileString(m_strPath, section, key, read)) return Fail(kInvalidName);
  if (read.size() > VALUE_LIMIT) read.resize(VALUE_LIMIT);
  value = std::move(read);
  return true;
}

bool CConfigIni::GetInt(const std::string& section, const std::string& key, int& value) {
  std::string text;
  if (!GetString(section, key, text)) return false;
  value = AtoiRule(text);
  return true;
}

bool CConfigIni::WriteString(const std::string& section, const std::string& key,
                             const std::string& value) {
  if (m_strPath.empty() || !WriteProfileString(m_strPath, section, key, value))
    return Fail(kInvalidName);
  return true;
}

bool CConfigIni::WriteInt(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

}  // namespace zel
