/*
 * Checks and compares dotted version texts. When either text is not valid, VersionsMatch treats
 * the versions as matching; otherwise the first two numbers must agree.
 */
#include "package/version_policy.h"

#include <limits>

namespace zel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsValidVersion(const std::string& text) {
  if (text.empty()) return false;
  int dots = 0;
  bool digitsInGroup = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digitsInGroup = true;
    } else if (c == '.' && digitsInGroup) {
      // Valid once a third dot follows a digit; anything after it is not checked.
      if (++dots == 3) return true;
      digitsInGroup = false;
    } else {
      return false;  // leading dot, two dots in a row, or a stray character
    }
  }
  return false;
}

VersionNumbers ParseVersion(const std::string& text) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t numbers[3] = {0, 0, 0};
  int ended = 0;
  std::uint64_t current = 0;
  for (char c : text) {
    if (IsDigit(c)) {
      auto digit = static_cast<std::uint64_t>(c - '0');
      // Saturates at the 64-bit maximum instead of wrapping.
      current = current > (kMax - digit) / 10 ? kMax : current * 10 + digit;
      continue;
    }
    numbers[ended++] = current;
    current = 0;
    if (ended == 3) break;
  }
  return VersionNumbers{numbers[0], numbers[1], numbers[2]};
}

bool VersionsMatch(const std::string& current, const std::string& package) {
  if (!IsValidVersion(current) || !IsValidVersion(package)) return true;
  if (current == package) return true;
  VersionNumbers have = ParseVersion(current);
  VersionNumbers want = ParseVersion(package);
  if (have.A != want.A || have.B != want.B) return false;
  if (have.C != 0 && want.C != have.C) return false;
  return true;
}

}  // namespace zel
