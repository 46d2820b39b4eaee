#pragma once
// Builds valid checked data files (the format read by CCrcFile): for tests, the
// demonstration set-up and tools that prepare production list files.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Builds a file around `payload`. `headerLength` 0 picks the smallest header that
// holds the block table (never below 194). The uninterpreted header bytes are zero.
// False (and `out` cleared) when `headerLength` lies outside 194..10240 or cannot
// hold the payload's block checksums.
bool BuildCrcFile(std::string_view payload, std::vector<std::uint8_t>& out, std::uint32_t headerLength = 0);
// BuildCrcFile and write the result to `path` (replaced when present).
bool WriteCrcFile(const std::string& path, std::string_view payload, std::uint32_t headerLength = 0);
// Recomputes the header checksum after header fields were changed on purpose,
// using the header length stored in the file (limited to the file's size).
// Files shorter than the checksum field are left alone.
void ResealCrcFileHeader(std::vector<std::uint8_t>& file);

}  // namespace zel
