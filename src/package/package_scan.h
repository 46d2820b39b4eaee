#pragma once
// Finds the firmware packages lying next to the program: every "*.bin" file of a
// directory is classified by its content and stored in the download manager's
// slot of its kind.
#include <string>

#include "platform/paths.h"

namespace zel {

// Message identifiers a failed scan leaves for the caller to show (caption "ZEL").
inline constexpr int MSG_SCAN_DUPLICATE_KIND = 134;  // "Two or more .bin files with the same type exist"
inline constexpr int MSG_SCAN_NO_PACKAGE = 135;      // "No valid .bin file is found in the current directory"

// Empties slots 0 and 1, then loads each regular file whose name ends in ".bin"
// (any letter case, as on the desk PCs the files come from) in the order the
// directory lists them. Files that do not parse are skipped. A second valid file of
// a kind already loaded stops the scan with MSG_SCAN_DUPLICATE_KIND (what was
// loaded stays); no valid file gives MSG_SCAN_NO_PACKAGE. `messageId` is 0 on
// success.
bool ScanProgramDirectory(int& messageId, const std::string& directory = ProgramDirectory());

}  // namespace zel
