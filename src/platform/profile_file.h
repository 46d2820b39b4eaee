#pragma once
// Profile files (INI): the semantics of the classic private-profile functions.
// Section and key names compare without case; values are trimmed and lose one
// pair of surrounding quotes; a write replaces or appends one key in place and
// keeps every other line, comment and section of the file.
#include <string>

namespace zel {

// False when the file, section or key is absent or the value is empty; `value` is then unchanged.
bool ReadProfileString(const std::string& path, const std::string& section,
                       const std::string& key, std::string& value);
// Creates the file (and its section) when missing.
bool WriteProfileString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value);

// The application profile (window placement, last package paths, network profile):
// $ZEL_APP_PROFILE, else <config>/Quelix.ini.
std::string AppProfilePath();

}  // namespace zel
