/*
 * Exercises CRegex and MatchResult, with RegexEscape and CachedRegex, as used to check replies to
 * AT commands. Check compiles a Case's pattern, searches its text once, and compares the status,
 * the start of group 0 and the start and end of each listed group. The tests cover search
 * semantics, the whitespace and word classes, the patterns the protocol code builds, compile
 * errors, start offsets, the backtracking and memory limits, escaping of arbitrary bytes,
 * concurrent searches on one const object, and the compiled-pattern cache.
 */
#include "match/response_matcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zel {
namespace {

// Expected outcome of one search: groups as {start, end} pairs from group 1 on.
struct Case {
  const char* name;
  std::string pattern;
  std::string text;
  bool matched;
  int matchStart;  // group 0 start, -1 when not matched
  // Offsets are byte positions with an exclusive end. A group that took no part reads {-1, -1}.
  std::vector<std::pair<int, int>> groups;
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  const CRegex regex(c.pattern);
  ASSERT_TRUE(regex.IsCompiled()) << regex.ErrorText();
  const MatchResult result = regex.Search(c.text);
  EXPECT_EQ(result.IsMatched(), c.matched);
  // Status separates a plain miss from the not-compiled and limit cases, which IsMatched alone
  // cannot tell apart.
  EXPECT_EQ(result.Status(), c.matched ? MatchStatus::kMatched : MatchStatus::kNoMatch);
  EXPECT_EQ(result.GroupStart(0), c.matchStart);
  for (std::size_t i = 0; i < c.groups.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    EXPECT_EQ(result.GroupStart(n), c.groups[i].first) << "group " << n;
    EXPECT_EQ(result.GroupEnd(n), c.groups[i].second) << "group " << n;
  }
}

TEST(ResponseMatcher, SearchSemanticsEdgeCases) {
  // Offsets in this reply: CR 0, LF 1, '^' 2, 'B' 3, "SN" at 4, the serial "ABC123" at 8 to 14.
  const std::string bsnReply = "\r\n^BSN: ABC123\r\n\r\nOK\r\n";
  // Search finds the leftmost match anywhere, with no anchoring. "CGMR:+" needs one or more
  // colons, so a space after the colon fails. With "(A)|(B)" on "xB", the match starts at 1, group
  // 1 stays unset, group 2 is {1,2}, and group 3, past the group count, reads -1. "(A*)(A*)A" on
  // four A's gives group 1 the first three and group 2 the empty span at 3. "^" matches only at
  // the start of the text.
  const Case cases[] = {
      // The match starts inside "BSN"; the serial is group 1.
      {"serial inside BSN", "SN: ([A-Za-z0-9]*)\\s*OK", bsnReply, true, 4, {{8, 14}}},
      {"IMEI without digits", "PHYNUM:IMEI,([0-9]*)", "\r\n^PHYNUM:IMEI,\r\nOK\r\n", true, 3, {{15, 15}}},
      {"version with a space after the colon", "\\+CGMR:+(\\w+\\.+\\w+\\.+\\w+\\.+\\w+\\.+\\w+)",
       "\r\n+CGMR: 11.608.13.02.00\r\nOK", false, -1, {{-1, -1}}},
      {"version", "\\+CGMR:+(\\w+\\.+\\w+\\.+\\w+\\.+\\w+\\.+\\w+)", "+CGMR:11.608.13.02.00", true, 0, {{6, 21}}},
      {"version of six parts keeps five", "\\+CGMR:+(\\w+\\.+\\w+\\.+\\w+\\.+\\w+\\.+\\w+)",
       "+CGMR:11.608.13.02.00.77", true, 0, {{6, 21}}},
      {"group that did not take part", "(A)|(B)", "xB", true, 1, {{-1, -1}, {1, 2}, {-1, -1}}},
      {"optional group left out", "X(Y)*Z", "XZ", true, 0, {{-1, -1}}},
      {"OK inside a word", "OK", "BOOKING", true, 2, {}},
      {"leftmost wins over longer", "B+", "ABBCBBBB", true, 1, {}},
      {"greedy then backtrack", "(A*)(A*)A", "AAAA", true, 0, {{0, 3}, {3, 3}}},
      {"case-sensitive", "OK", "ok\r\n", false, -1, {}},
      {"literal dot", "1\\.2", "1x2 1.2", true, 4, {}},
      {"literal plus caret star", "\\+\\^\\*", "+^*", true, 0, {}},
      {"star inside a set", "([\\*0-9#]+)", "ab*112#c", true, 2, {{2, 7}}},
      {"ranges in a set", "([A-Za-z0-9]*)", "x-", true, 0, {{0, 1}}},
      {"word characters", "(\\w+)", "-_aZ9-", true, 1, {{1, 5}}},
      {"no multi-line anchoring", "^OK", "\r\nOK", false, -1, {}},
  };
  for (const auto& c : cases) Check(c);

  const MatchResult serial = CRegex("SN: ([A-Za-z0-9]*)\\s*OK").Search(bsnReply);
  // Group cuts the group's span out of the text it is given. Group 2 does not exist and yields "",
  // and GroupCount is 1.
  EXPECT_EQ(serial.Group(bsnReply, 1), "ABC123");
  EXPECT_EQ(serial.Group(bsnReply, 2), "");
  EXPECT_EQ(serial.GroupCount(), 1);
}

TEST(ResponseMatcher, WhitespaceClassIncludesVerticalTabAndNothingBeyondAscii) {
  const CRegex regex("A\\sB");
  // "\s" matches space, tab, CR, LF, vertical tab and form feed.
  for (char c : std::string(" \t\r\n\v\f")) EXPECT_TRUE(regex.IsFoundIn(std::string("A") + c + "B")) << int(c);
  for (char c : {'\0', '\x85', '\xA0', '_', 'x', '\x1C'})
    EXPECT_FALSE(regex.IsFoundIn(std::string("A") + c + "B")) << int(static_cast<unsigned char>(c));
  EXPECT_TRUE(CRegex("NVBACKUP\\s*OK").IsFoundIn("^NVBACKUP\v\f\t \r\nOK"));
  // Bytes above 0x7F are not word characters.
  EXPECT_FALSE(CRegex("^\\w$").IsFoundIn("\xE9"));
}

// Every pattern the protocol layers use, on replies as the module sends them:
// the command echo, CR LF around lines, the final result code.
TEST(ResponseMatcher, ProtocolPatternsOnTypicalReplies) {
  // In "imei query", "AT^PHYNUM?" takes bytes 0 to 9 and CR CR LF bytes 10 to 12, so "PHYNUM"
  // starts at 14 after the '^'. Its 12 bytes end at 25, and the 15 digits span 26 to 41.
  const std::string imei = "861234567890123";
  // The fields are escaped with RegexEscape, so '*' in "*112#" is literal and "1112#" fails, as
  // the "changed" case shows. RegexEscape("") adds nothing, so the second entry must end with an
  // empty field.
  const std::string emnc = "\\^EMNC: 1,0," + RegexEscape("*112#") + ",2,0," + RegexEscape("46000") + "\\s*" +
                           "\\^EMNC: 2,1," + RegexEscape("911") + ",4,1," + RegexEscape("") + "\\s*" + "OK";
  // The second field must be 1, so a disabled lock does not match. On "\r\n^PINLOCK:
  // 1,1,5,3,2,10,0" the fifth field "2" is at {20,21} and "10" at {22,24}.
  const std::string pinState = "PINLOCK: [01],1,[0-9]*,3,([012]),([0-9]*),[0-9]*\\s*OK";
  // The fourth field takes only the digits 1, 2, 4, 6 and 8, so "26" passes and "3" fails.
  const std::string listLine = "([0-9]+),([0-9]+),([\\*0-9#]+),([12468]+),([01]),([0-9]+)";
  const Case cases[] = {
      {"ack", "OK", "AT\r\r\nOK\r\n", true, 5, {}},
      {"ack missing", "OK", "AT\r\r\nERROR\r\n", false, -1, {}},
      {"nv backup", "NVBACKUP\\s*OK", "AT^NVBACKUP\r\r\n^NVBACKUP\r\n\r\nOK\r\n", true, 15, {}},
      {"nv backup failed", "NVBACKUP\\s*OK", "AT^NVBACKUP\r\r\nERROR\r\n", false, -1, {}},
      {"imei query", "PHYNUM:IMEI,([0-9]*)", "AT^PHYNUM?\r\r\n^PHYNUM:IMEI," + imei + "\r\n\r\nOK\r\n", true, 14,
       {{26, 41}}},
      {"imei write", "PHYNUM=IMEI," + RegexEscape(imei) + "," + std::to_string(0) + "\\s*OK",
       "AT^PHYNUM=IMEI," + imei + ",0\r\r\nOK\r\n", true, 3, {}},
      {"imei write refused", "PHYNUM=IMEI," + RegexEscape(imei) + ",0\\s*OK",
       "AT^PHYNUM=IMEI," + imei + ",0\r\r\n+CME ERROR: 3\r\n", false, -1, {}},
      {"serial", "SN: ([A-Za-z0-9]*)\\s*OK", "AT^SN\r\r\n^SN: X7K2M9Q1\r\n\r\nOK\r\n", true, 9, {{13, 21}}},
      {"version", "\\+CGMR:+(\\w+\\.+\\w+\\.+\\w+\\.+\\w+\\.+\\w+)", "AT+CGMR\r\r\n+CGMR:11.608.13.02.00\r\n\r\nOK\r\n",
       true, 10, {{16, 31}}},
      {"sim state", "RSIM:([012])\\s*OK", "AT^RSIM?\r\r\n^RSIM:1\r\n\r\nOK\r\n", true, 12, {{17, 18}}},
      {"sim state out of range", "RSIM:([012])\\s*OK", "AT^RSIM?\r\r\n^RSIM:3\r\n\r\nOK\r\n", false, -1, {}},
      {"data lock", "DATALOCK=" + RegexEscape("\"12345678\"") + "\\s*OK",
       "AT^DATALOCK=\"12345678\"\r\r\nOK\r\n", true, 3, {}},
      {"sim lock operation", "SIMLOCK: [01],[01],[0-9]*\\s*OK", "AT^SIMLOCK=0\r\r\n^SIMLOCK: 1,0,10\r\n\r\nOK\r\n",
       true, 16, {}},
      {"sim lock operation on a list", "SIMLOCK: [01],[01],[0-9]*\\s*OK",
       "\r\n^SIMLOCK: 1,1,46000,46001\r\n\r\nOK\r\n", false, -1, {}},
      {"sim lock query", "SIMLOCK: [01],[01],[0-9,]*\\s*OK", "\r\n^SIMLOCK: 1,1,46000,46001,46002\r\n\r\nOK\r\n",
       true, 3, {}},
      {"pin lock operation", "PINLOCK: [01],[01],[0-9]*\\s*OK", "AT^PINLOCK=1\r\r\n^PINLOCK: 0,1,3\r\n\r\nOK\r\n",
       true, 16, {}},
      {"pin lock query", "PINLOCK: [01],[01],[0-9]*[0-9,]*\\s*OK", "\r\n^PINLOCK: 1,1,3,3,2,10,0\r\n\r\nOK\r\n", true,
       3, {}},
      {"pin lock state", pinState, "\r\n^PINLOCK: 1,1,5,3,2,10,0\r\n\r\nOK\r\n", true, 3, {{20, 21}, {22, 24}}},
      {"pin lock state not enabled", pinState, "\r\n^PINLOCK: 1,0,5,3,2,10,0\r\n\r\nOK\r\n", false, -1, {}},
      {"emergency numbers", emnc, "AT^EMNC?\r\r\n^EMNC: 1,0,*112#,2,0,46000\r\n^EMNC: 2,1,911,4,1,\r\n\r\nOK\r\n",
       true, 11, {}},
      {"emergency number missing", emnc, "AT^EMNC?\r\r\n^EMNC: 1,0,*112#,2,0,46000\r\n\r\nOK\r\n", false, -1, {}},
      {"emergency number changed", emnc,
       "AT^EMNC?\r\r\n^EMNC: 1,0,1112#,2,0,46000\r\n^EMNC: 2,1,911,4,1,\r\n\r\nOK\r\n", false, -1, {}},
      {"list line", listLine, "1,0,*112#,26,1,46000\r\n", true, 0,
       {{0, 1}, {2, 3}, {4, 9}, {10, 12}, {13, 14}, {15, 20}}},
      {"list line with bad category", listLine, "1,0,112,3,1,46000", false, -1, {}},
  };
  for (const auto& c : cases) Check(c);
}

TEST(ResponseMatcher, MalformedPatternReportsNotCompiled) {
  // A lone '(', an open set, a leading '*' and a trailing backslash each fail to compile. Compile
  // returns false, ErrorText is set, and searching yields kNotCompiled with every group at -1.
  for (const char* pattern : {"(", "[0-9", "*A", "\\"}) {
    CRegex regex;
    EXPECT_FALSE(regex.Compile(pattern)) << pattern;
    EXPECT_FALSE(regex.ErrorText().empty());
    const MatchResult result = regex.Search("anything");
    EXPECT_FALSE(result.IsMatched());
    EXPECT_EQ(result.Status(), MatchStatus::kNotCompiled);
    EXPECT_EQ(result.GroupStart(0), -1);
    EXPECT_EQ(result.GroupEnd(1), -1);
  }
  // Recompiling replaces the pattern.
  CRegex regex("(");
  ASSERT_TRUE(regex.Compile("(B)"));
  EXPECT_EQ(regex.ErrorText(), "");
  EXPECT_EQ(regex.GroupCount(), 1);
  EXPECT_EQ(regex.Search("AB").GroupStart(1), 1);
}

TEST(ResponseMatcher, StartOffsetAndEmptyText) {
  const CRegex regex("OK");
  // A start offset skips the first "OK", so the match is at 3. An offset past the end of the text
  // is a plain kNoMatch.
  EXPECT_EQ(regex.Search("OK OK", 1).GroupStart(0), 3);
  EXPECT_EQ(regex.Search("OK", 3).Status(), MatchStatus::kNoMatch);
  EXPECT_FALSE(regex.IsFoundIn(""));
  EXPECT_FALSE(regex.IsFoundIn(std::string_view()));
  // An empty string_view, even with no data, still searches: "X*" matches the empty text, and "OK"
  // does not.
  EXPECT_TRUE(CRegex("X*").IsFoundIn(std::string_view()));
}

TEST(ResponseMatcher, RunawaySearchStopsAtTheLimitAndReportsNoMatch) {
  // Nested repetition that cannot match: exponential backtracking.
  const std::string text = std::string(40, 'a') + "!";
  // The nested repetition tries exponentially many splits of 40 word characters before failing at
  // '!'. The search stops at the limit, reports kLimitExceeded and leaves groups unset.
  const CRegex nested("(\\w+)+\\s");
  ASSERT_TRUE(nested.IsCompiled());
  const MatchResult result = nested.Search(text);
  EXPECT_FALSE(result.IsMatched());
  EXPECT_EQ(result.Status(), MatchStatus::kLimitExceeded);
  EXPECT_EQ(result.GroupStart(1), -1);

  // Deep recursion through a repeated group on a long text stops at the depth or
  // heap limit instead of exhausting memory.
  const CRegex deep("(?:(a)|b)*c");
  // Two million 'a' through a repeated group ends in kLimitExceeded, not a crash.
  EXPECT_EQ(deep.Search(std::string(2'000'000, 'a') + "c").Status(), MatchStatus::kLimitExceeded);

  // Tighter limits stop a search that the defaults let through.
  CRegex limited("(\\w+)+\\s");
  // SetLimits is per object: limited stops on 12 characters, and nested, still at the defaults,
  // finishes the same text as kNoMatch.
  limited.SetLimits({100, 20000, 16 * 1024});
  EXPECT_EQ(limited.Search(std::string(12, 'a') + "!").Status(), MatchStatus::kLimitExceeded);
  EXPECT_EQ(nested.Search(std::string(12, 'a') + "!").Status(), MatchStatus::kNoMatch);
}

TEST(ResponseMatcher, DefaultLimitsLeaveRoomForLongReplies) {
  std::string reply = "AT^SIMLOCK?\r\r\n^SIMLOCK: 1,1";
  // About 20000 list entries, well over 100 KB, still match within the default limits.
  for (int i = 0; i < 20000; ++i) reply += "," + std::to_string(46000 + i);
  reply += "\r\n\r\nOK\r\n";
  EXPECT_TRUE(CRegex("SIMLOCK: [01],[01],[0-9,]*\\s*OK").IsFoundIn(reply));
  // A megabyte of 'O' followed by "K" finds the match at the very end, and a megabyte of spaces is
  // a plain miss, not a limit hit.
  const std::string noise(1 << 20, 'O');
  EXPECT_TRUE(CRegex("OK").IsFoundIn(noise + "K"));
  EXPECT_EQ(CRegex("NVBACKUP\\s*OK").Search(std::string(1 << 20, ' ')).Status(), MatchStatus::kNoMatch);
}

TEST(ResponseMatcher, EscapedLiteralsMatchOnlyThemselves) {
  std::string allBytes;
  // All 256 byte values, NUL included, must survive escaping.
  for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
  for (const std::string& literal : {std::string("*112#"), std::string("a.b"), std::string("(x)|[y]{2}\\$^?+"),
                                     std::string("\"12345678\""), allBytes}) {
    const CRegex regex(RegexEscape(literal));
    ASSERT_TRUE(regex.IsCompiled()) << regex.ErrorText();
    const std::string text = "<" + literal + ">";
    const MatchResult result = regex.Search(text);
    ASSERT_TRUE(result.IsMatched());
    EXPECT_EQ(result.GroupStart(0), 1);
    // Each escaped pattern compiles and matches exactly its literal, starting after '<' at offset
    // 1.
    EXPECT_EQ(result.GroupEnd(0), 1 + static_cast<int>(literal.size()));
  }
  EXPECT_FALSE(CRegex(RegexEscape("a.b")).IsFoundIn("axb"));
  EXPECT_FALSE(CRegex(RegexEscape("1+")).IsFoundIn("11"));
  // Letters, digits and underscore pass through unchanged, and "" escapes to "".
  EXPECT_EQ(RegexEscape("AZ_09"), "AZ_09");
  EXPECT_EQ(RegexEscape(""), "");
}

TEST(ResponseMatcher, SharedPatternSearchedFromManyThreads) {
  // One const CRegex is searched from four threads at once, so Search must leave the object
  // unchanged.
  static const CRegex kImei("PHYNUM:IMEI,([0-9]*)");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        const std::string digits = std::to_string(t * 100000 + i);
        // Zero to six leading newlines move the match, and the digits differ per thread and per
        // loop, so a result mixed up between threads would be counted in wrong.
        const std::string reply = std::string(static_cast<std::size_t>(i % 7), '\n') + "^PHYNUM:IMEI," + digits + "\r\nOK";
        const MatchResult result = kImei.Search(reply);
        if (!result.IsMatched() || result.Group(reply, 1) != digits) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ResponseMatcher, CacheSharesCompiledPatterns) {
  // CachedRegex returns a shared pointer. The same pattern text gives the same object, and
  // different text a different one.
  const auto first = CachedRegex("RSIM:([012])\\s*OK");
  const auto again = CachedRegex("RSIM:([012])\\s*OK");
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), CachedRegex("RSIM:([01])\\s*OK").get());
  // A bad pattern is still cached and returned, not null, with IsCompiled false.
  const auto bad = CachedRegex("([");
  ASSERT_NE(bad, nullptr);
  EXPECT_FALSE(bad->IsCompiled());
  // Entries pushed out of the cache stay valid for their holders.
  for (int i = 0; i < 300; ++i) CachedRegex("X" + std::to_string(i));
  EXPECT_TRUE(first->IsFoundIn("^RSIM:2\r\n\r\nOK"));
  EXPECT_NE(first.get(), CachedRegex("RSIM:([012])\\s*OK").get());
}

}  // namespace
}  // namespace zel
