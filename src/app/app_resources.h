#pragma once
// The program's own resources as the windows use them: the front-end choice,
// the allow word, the one-click title, version values, the build date and the
// icons (drawn, so they scale with the screen).
#include <QIcon>
#include <cstdint>
#include <string>

namespace zel {

// Resource identifiers (type "BINARY" unless noted).
inline constexpr int RES_ROUTER_PACKAGE = 144;
inline constexpr int RES_WIRELESS_PACKAGE = 146;
inline constexpr int RES_TITLE = 150;  // type "STRING"
inline constexpr int RES_SOFTWARE_TYPE = 155;
inline constexpr int RES_ALLOW_WORD = 156;

// The first 32-bit little-endian word of a "BINARY" resource of at least 4 bytes;
// false when the resource is missing or shorter.
bool ReadResourceWord(int id, std::uint32_t& value);

// The text of the "STRING" resource 150 when it holds at least 2 bytes (up to a
// NUL, if any), else empty.
std::string ReadTitleResource();

// A named value of the program's version information: "ProductVersion",
// "FileVersion" and "SpecialBuild"; empty for any other name.
std::string ModuleVersionValue(const std::string& name);

// The build date as "Jun 29 2013".
std::string BuildDateText();

enum class AppIcon { Window, Check, Upgrade, Discover, Start };
QIcon MakeAppIcon(AppIcon which);

}  // namespace zel
