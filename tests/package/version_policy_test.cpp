#include <gtest/gtest.h>

#include "package/version_policy.h"

namespace zel {
namespace {

TEST(VersionPolicy, ValidityReadsThreeDotEndedDigitGroups) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"21.260.00.01.000", true}, {"1.2.3.", true},      {"1.2.3.x-anything", true},
      {"21.260", false},          {"1.2.3", false},      {"", false},
      {".1.2.3.", false},         {"1..2.3.", false},    {"1.2a.3.", false},
      {"v1.2.3.", false},         {"No version", false}, {"1.2. 3.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidVersion(c.text), c.valid) << c.text;
}

TEST(VersionPolicy, ParseTakesOnlyNumbersEndedByANonDigit) {
  struct Case {
    const char* text;
    std::uint64_t a, b, c;
  } cases[] = {
      {"1.2.3", 1, 2, 0},  // the 3 is ended by the end of the text
      {"1.2.3.", 1, 2, 3},
      {"21.260.05.00.000", 21, 260, 5},
      {"7", 0, 0, 0},
      {"1..2.", 1, 0, 2},  // a separator ends an empty number as 0
      {"99999999999999999999999.1.2.", UINT64_MAX, 1, 2},
  };
  for (const Case& c : cases) {
    VersionNumbers v = ParseVersion(c.text);
    EXPECT_EQ(v.A, c.a) << c.text;
    EXPECT_EQ(v.B, c.b) << c.text;
    EXPECT_EQ(v.C, c.c) << c.text;
  }
}

TEST(VersionPolicy, MatchRule) {
  struct Case {
    const char* current;
    const char* package;
    bool match;
  } cases[] = {
      {"21.260.00.00.000", "21.260.00.01.000", true},   // current C is 0
      {"21.260.05.00.000", "21.260.06.00.000", false},  // C differs and is not 0
      {"21.261.00.00.000", "21.260.00.00.000", false},  // B differs
      {"22.260.00.00.000", "21.260.00.00.000", false},  // A differs
      {"21.260.05.00.000", "21.260.05.99.999", true},   // from the fourth number on: ignored
      {"21.260.00.00.000", "No version", true},         // a package without a version
      {"21.260", "21.261.00.00.000", true},             // current not valid
      {"", "21.260.00.00.000", true},
      {"1.2.3.", "1.2.3.", true},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionsMatch(c.current, c.package), c.match) << c.current << " vs " << c.package;
}

}  // namespace
}  // namespace zel
