/*
 * Exercises CPositionLog, which prefixes each printf-style line with a timestamp, holds lines in a
 * pending buffer until a size threshold, and writes them either to a one-click file under TMPDIR
 * or to a per-day, per-position file under the log root. The fixture points ZEL_LOG_DIR and TMPDIR
 * into its temp directory, so every file a test makes lands there. OneClickContent opens, fills
 * and closes a one-click log and returns the file's bytes, and Bodies strips the timestamps so
 * those bytes can be compared exactly.
 */
#include "engine/position_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <string>

#include "support/temp_env.h"

namespace zel {
namespace {

using test::ReadFileBytes;

// Eight date digits, a dash, eight time characters, a colon and a space make 19 bytes. The flush
// tests use this in their byte counts.
constexpr std::size_t kPrefix = 19;  // "YYYYMMDD-HH:MM:SS: "

class PositionLogTest : public ::testing::Test {
 protected:
  PositionLogTest() {
    // dir is declared before env, so the variables are restored before the directory is removed.
    // Path ends with a separator, as "logs" is appended straight to it.
    env.Set("ZEL_LOG_DIR", dir.Path() + "logs");
    env.Set("TMPDIR", dir.Path() + "tmp");
  }
  // The file of a one-click log after Close.
  std::string OneClickContent(void (*fill)(CPositionLog&)) {
    CPositionLog log;
    // Position 0 with true selects the one-click file, which is why its content is read from
    // OneClickLogPath.
    EXPECT_TRUE(log.Open(0, true));
    fill(log);
    log.Close();
    return ReadFileBytes(CPositionLog::OneClickLogPath());
  }

  test::TempDir dir;
  test::ScopedEnv env;
};

// Strips the time prefix of every line and checks its shape.
std::string Bodies(const std::string& content) {
  // Matches a prefix at the start or just after a newline; "$1" puts the newline back. A message
  // whose text after a bare "\n" looked like a timestamp would be stripped too.
  static const std::regex prefix(R"((^|\n)\d{8}-\d{2}:\d{2}:\d{2}: )");
  return std::regex_replace(content, prefix, "$1");
}

// A message already ending in CR LF is kept as it is. Anything else gets CR LF appended, even a
// message ending in a bare LF. "%%" shows the format is applied.
TEST_F(PositionLogTest, LineFormatAndLineBreakRule) {
  const std::string content = OneClickContent([](CPositionLog& log) {
    log.Log("Mac Address: %s", "00-11-22-33-44-55");
    log.Log("already ends\r\n");
    log.Log("only LF\n");  // not a CR LF: gets one
    log.Log("%d%%", 42);
  });
  EXPECT_TRUE(std::regex_search(content, std::regex(R"(^\d{8}-\d{2}:\d{2}:\d{2}: Mac)")));
  EXPECT_EQ(Bodies(content),
            "Mac Address: 00-11-22-33-44-55\r\nalready ends\r\nonly LF\n\r\n42%\r\n");
}

// A formatted message of MESSAGE_LIMIT - 1 bytes is written. At MESSAGE_LIMIT or more the whole
// line is dropped, not cut short, and an empty message writes nothing.
TEST_F(PositionLogTest, MessageLengthLimitAndEmptyMessages) {
  const std::string kept(CPositionLog::MESSAGE_LIMIT - 1, 'k');
  const std::string dropped(CPositionLog::MESSAGE_LIMIT, 'd');
  const std::string content = OneClickContent([](CPositionLog& log) {
    log.Log("%s", std::string(CPositionLog::MESSAGE_LIMIT - 1, 'k').c_str());
    log.Log("%s", std::string(CPositionLog::MESSAGE_LIMIT, 'd').c_str());
    log.Log("%s", std::string(5000, 'd').c_str());
    log.Log("%s", "");
  });
  EXPECT_EQ(Bodies(content), kept + "\r\n");
  // No 'd' anywhere proves that no truncated piece of the long lines was written.
  EXPECT_EQ(content.find('d'), std::string::npos);
}

TEST_F(PositionLogTest, DeviceBytesAreKeptAsGiven) {
  const std::string content = OneClickContent([](CPositionLog& log) {
    log.Log("raw[%s]", "\x01\x7f\xff\x1b[2J");
    log.Log("nul[%c]", '\0');
  });
  // The NUL from "%c" is kept, so the written length does not come from a C string length. It has
  // to be appended as a char to sit inside the expected std::string.
  EXPECT_EQ(Bodies(content), std::string("raw[\x01\x7f\xff\x1b[2J]\r\nnul[") + '\0' + "]\r\n");
}

TEST_F(PositionLogTest, PendingTextIsWrittenOnlyPastThreshold) {
  CPositionLog log;
  ASSERT_TRUE(log.Open(0, true));
  const std::string path = log.Path();

  // Exactly at the threshold: nothing written yet.
  const std::size_t body = CPositionLog::FLUSH_THRESHOLD - kPrefix - 2;
  log.Log("%s", std::string(body, 'a').c_str());
  ASSERT_EQ(log.PendingSize(), CPositionLog::FLUSH_THRESHOLD);
  // "b" takes the buffer past the threshold, but nothing is written yet: the check runs when a
  // line is logged, before that line is added.
  log.Log("b");
  EXPECT_EQ(ReadFileBytes(path).size(), 0u);

  // Now past it: the next line writes everything pending first, then waits itself.
  const std::size_t pending = log.PendingSize();
  // "c" finds the buffer past the threshold, writes all of it, and then waits alone: 19 prefix
  // bytes, 1 body byte and CR LF make kPrefix + 3.
  log.Log("c");
  EXPECT_EQ(ReadFileBytes(path).size(), pending);
  EXPECT_EQ(log.PendingSize(), kPrefix + 3);

  log.Close();
  // Close writes whatever is still pending.
  EXPECT_EQ(ReadFileBytes(path).size(), pending + kPrefix + 3);
  EXPECT_FALSE(log.IsOpen());
}

TEST_F(PositionLogTest, RunsOfOnePositionAppendToTheSameDayFile) {
  const std::time_t before = std::time(nullptr);
  std::string path;
  for (int run = 0; run < 2; ++run) {
    CPositionLog log;
    // Position index 2 opens "Pos3.txt": file names count positions from one. false selects the
    // per-day file under the log root.
    ASSERT_TRUE(log.Open(2, false));
    path = log.Path();
    log.Log("run %d", run);
    log.Log("%s", std::string(50, '+').c_str());
  }  // destruction closes and flushes
  const std::time_t after = std::time(nullptr);
  // Around midnight either date is right.
  EXPECT_TRUE(path == CPositionLog::MultiPositionLogPath(2, before) ||
              path == CPositionLog::MultiPositionLogPath(2, after));
  EXPECT_TRUE(std::regex_match(path, std::regex(dir.Path() + R"(logs/\d{4}-\d{2}-\d{2}/Pos3\.txt)")));

  const std::string plus = std::string(50, '+') + "\r\n";
  const std::string content = ReadFileBytes(path);
  EXPECT_EQ(Bodies(content), "run 0\r\n" + plus + "run 1\r\n" + plus);
  // The file ends with the closing line the sequence writes last.
  EXPECT_EQ(content.substr(content.size() - plus.size()), plus);

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The file is created group-readable.
  EXPECT_TRUE(st.st_mode & S_IRGRP);  // others may read it while a run writes
}

TEST(PositionLogPaths, LocationsFollowTheEnvironment) {
  test::ScopedEnv env;
  env.Set("ZEL_LOG_DIR", "/var/tmp/zel-logs");
  env.Set("TMPDIR", "/var/tmp/zel-tmp");
  // ZEL_LOG_DIR is used as the root, with a trailing slash added.
  EXPECT_EQ(CPositionLog::LogRoot(), "/var/tmp/zel-logs/");
  EXPECT_EQ(CPositionLog::OneClickLogPath(), "/var/tmp/zel-tmp/ZelUpgradeLog.txt");

  // tm_mon counts from zero, so 2 shows as month 03. tm_isdst -1 lets mktime decide daylight
  // saving, and hour 14 keeps the day away from an edge that such a shift could cross.
  std::tm day{};
  day.tm_year = 2014 - 1900;
  day.tm_mon = 2;
  day.tm_mday = 5;
  day.tm_hour = 14;
  day.tm_isdst = -1;
  EXPECT_EQ(CPositionLog::MultiPositionLogPath(2, std::mktime(&day)),
            "/var/tmp/zel-logs/2014-03-05/Pos3.txt");

  // nullopt unsets ZEL_LOG_DIR, and the root then comes from XDG_STATE_HOME plus
  // "zel/DownloadLog/".
  env.Set("ZEL_LOG_DIR", std::nullopt);
  env.Set("XDG_STATE_HOME", "/var/tmp/zel-state");
  EXPECT_EQ(CPositionLog::LogRoot(), "/var/tmp/zel-state/zel/DownloadLog/");
}

TEST_F(PositionLogTest, NeverOpenedLogDiscardsItsLines) {
  CPositionLog log;
  log.Log("discarded %d", 1);
  // Without Open, Log, Flush and Close all discard their text and leave the pending size at zero.
  log.Flush();
  EXPECT_EQ(log.PendingSize(), 0u);
  log.Log("%s", std::string(600, 'x').c_str());
  log.Log("and again");  // past the threshold: flushed into nothing
  log.Close();
  EXPECT_EQ(log.PendingSize(), 0u);

  // The one-click version check leaves no file behind.
  struct stat st {};
  // stat failing shows that no one-click file was created in TMPDIR.
  EXPECT_NE(stat(CPositionLog::OneClickLogPath().c_str(), &st), 0);
}

TEST_F(PositionLogTest, UnusableLogDirectoryFailsOpenQuietly) {
  ASSERT_TRUE(test::WriteFileBytes(dir.File("not-a-dir"), "x"));
  // A plain file stands where the log directory should be. This nested override is restored when
  // env2 goes out of scope.
  test::ScopedEnv env2("ZEL_LOG_DIR", dir.File("not-a-dir"));
  CPositionLog log;
  // Open reports false instead of throwing, and later calls on the log do nothing.
  EXPECT_FALSE(log.Open(0, false));
  EXPECT_FALSE(log.IsOpen());
  log.Log("lost");
  log.Close();
  // The file standing in the way keeps its one byte.
  EXPECT_EQ(test::ReadFileBytes(dir.File("not-a-dir")), "x");
}

TEST_F(PositionLogTest, ReopeningClosesThePreviousFileFirst) {
  CPositionLog log;
  ASSERT_TRUE(log.Open(0, false));
  const std::string first = log.Path();
  log.Log("for position 1");
  // Opening another position first closes the current file, writing its pending line there.
  ASSERT_TRUE(log.Open(1, false));
  log.Log("for position 2");
  log.Close();
  EXPECT_EQ(Bodies(ReadFileBytes(first)), "for position 1\r\n");
  EXPECT_EQ(Bodies(ReadFileBytes(log.Path())), "for position 2\r\n");
  // Position reports the index of the latest Open.
  EXPECT_EQ(log.Position(), 1);
}

}  // namespace
}  // namespace zel
