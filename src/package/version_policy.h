#pragma once
// How a terminal's reported version is judged against a package's version text.
// There is no older or newer: the first two numbers must agree, the third must
// agree unless the terminal reports 0 there, the rest is ignored.
#include <cstdint>
#include <string>

namespace zel {

struct VersionNumbers {
  std::uint64_t A = 0;
  std::uint64_t B = 0;
  std::uint64_t C = 0;
};

// Not empty, and from its start at least three groups of digits each ended by a
// dot ("21.260.00." onwards); anything after the third dot is not examined.
bool IsValidVersion(const std::string& text);
// Numbers ended by a non-digit, in order; a number ended by the end of the text is
// not taken (so "1.2.3" gives C = 0). Huge numbers saturate.
VersionNumbers ParseVersion(const std::string& text);
// Invalid texts (including "No version" and "") always match.
bool VersionsMatch(const std::string& current, const std::string& package);

}  // namespace zel
