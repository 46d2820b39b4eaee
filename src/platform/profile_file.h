#pragma once
// Profile files (INI): the semantics of the classic private-profile functions.
// Section and key names compare without case; values are trimmed and lose one
// pair of surrounding quotes; a write replaces or appends one key in place and
// keeps every other line, comment and section of the file.
//
// Details: lines starting with ';' or '#' are comments; the first section of a
// name and the first key of a name in it count; keys before any section are
// ignored; CRLF and LF files are both read, and a write keeps the file's style
// (a new file gets LF). Writes go to a temporary file that replaces the old one
// by rename, so a crash leaves either the old or the new file, never half of one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Files larger than this are not profile files: reads fail, writes are refused.
inline constexpr std::size_t PROFILE_FILE_LIMIT = 16u << 20;

// False when the file, section or key is absent or the value is empty; `value` is then unchanged.
bool ReadProfileString(const std::string& path, const std::string& section,
                       const std::string& key, std::string& value);
// Creates the file (its directory and its section) when missing. False when the
// names or the value cannot be stored in a profile line (line breaks, NUL, ']' in
// a section, '=' in a key, empty names) or the file cannot be written.
bool WriteProfileString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value);

// Like ReadProfileString but tells a present empty value ("") from an absent key (nullopt).
std::optional<std::string> LookupProfileString(const std::string& path, const std::string& section,
                                               const std::string& key);

// Binary values as hex text (two upper-case digits per byte). A value that is
// not an even number of hex digits reads as absent.
bool ReadProfileBinary(const std::string& path, const std::string& section,
                       const std::string& key, std::vector<std::uint8_t>& value);
bool WriteProfileBinary(const std::string& path, const std::string& section,
                        const std::string& key, const std::vector<std::uint8_t>& value);

// The same rules on file content in memory (used by the functions above).
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);
// The text with the key set; nullopt when the names or value are not storable.
std::optional<std::string> SetProfileValue(std::string_view text, std::string_view section,
                                           std::string_view key, std::string_view value);

// The application profile (window placement, last package paths, network profile):
// $ZEL_APP_PROFILE, else <config>/Quelix.ini.
std::string AppProfilePath();

}  // namespace zel
