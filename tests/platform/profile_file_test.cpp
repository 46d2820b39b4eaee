/*
 * Tests an INI-style profile in two layers: FindProfileValue and SetProfileValue work on text,
 * while the Read, Write and Lookup functions and their binary forms work on files. Section and key
 * names match without regard to case. Only the first section of a name counts, and the first of
 * two equal keys wins. Values lose surrounding blanks and one matching pair of quotes. Writes
 * replace one line or add one, keep the text's line-end style and refuse names or values that
 * would break the layout. File tests cover directory creation, modes, symlinks, size limits and
 * binary junk.
 */
#include "platform/profile_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "support/temp_env.h"

namespace zel {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// The sample mixes ; and # comments, an indented key, quoted values, a line without '=', a header
// without ']' and a second [setting] further down.
const char kSample[] =
    "; production settings\n"
    "[Setting]\n"
    "DO_LT=1\n"
    "  Telnet_Login =  admin  \n"
    "QUOTED=\"  padded  \"\n"
    "SINGLE='x'\n"
    "DOUBLED=\"\"x\"\"\n"
    "HALF=\"open\n"
    "MIXED=\"a'\n"
    "EMPTY=\n"
    "EQUALS=a=b\n"
    "DO_LT=2\n"
    "no equals sign here\n"
    "[broken header\n"
    "AFTER_BROKEN=still in Setting\n"
    "# DO_LT=3\n"
    "\n"
    "[ other ]\n"
    "KEY=other\n"
    "[setting]\n"
    "LATE=second section of the same name\n";

TEST(ProfileText, ReadingFollowsPrivateProfileRules) {
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  // DOUBLED loses only its outer pair, and HALF and MIXED have no matching pair, so their quotes
  // stay. AFTER_BROKEN stays in [Setting] because the broken line is no header. [ other ] matches
  // "other" with the inner blanks ignored.
  const Case cases[] = {
      {"Setting", "DO_LT", "1"},  // first of two wins
      {"SETTING", "do_lt", "1"},
      {"setting", "TELNET_LOGIN", "admin"},
      {"Setting", "QUOTED", "  padded  "},
      {"Setting", "SINGLE", "x"},
      {"Setting", "DOUBLED", "\"x\""},  // one pair only
      {"Setting", "HALF", "\"open"},
      {"Setting", "MIXED", "\"a'"},
      {"Setting", "EMPTY", ""},
      {"Setting", "EQUALS", "a=b"},
      {"Setting", "AFTER_BROKEN", "still in Setting"},
      {"Setting", "no equals sign here", std::nullopt},
      {"Setting", "# DO_LT", std::nullopt},
      {"Setting", "LATE", std::nullopt},  // only the first [Setting] counts
      {"Setting", "KEY", std::nullopt},
      {"other", "key", "other"},
      {"Missing", "DO_LT", std::nullopt},
      {"", "DO_LT", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // A missing key gives nullopt; a key present with nothing after '=' gives an empty string.
    EXPECT_EQ(FindProfileValue(kSample, c.section, c.key), c.value);
  }
}

TEST(ProfileText, CrLfByteOrderMarkAndKeysBeforeAnySection) {
  // A leading UTF-8 byte order mark and CRLF line ends are handled; ORPHAN lies before any header,
  // so it belongs to no section.
  const std::string text = "\xEF\xBB\xBFORPHAN=1\r\n[Setting]\r\nGATEWAY_IP = 127.0.0.1 \r\n";
  EXPECT_EQ(FindProfileValue(text, "Setting", "GATEWAY_IP"), "127.0.0.1");
  EXPECT_EQ(FindProfileValue(text, "Setting", "ORPHAN"), std::nullopt);
}

TEST(ProfileText, WritingChangesOneLineOrAddsOne) {
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  // A replace keeps the line's indentation and spelling up to the value. An append goes after the
  // section's last non-blank line. A new section gets a blank line before it unless the text
  // already ends blank. Values with edge blanks or a quote pair are wrapped in double quotes so
  // they read back as given.
  const Case cases[] = {
      {"replace keeps spelling, spacing, comments and other sections",
       "; c\n[A]\n  Key =  old  \n# note\n[B]\nKey=b\n", "a", "KEY", "new",
       "; c\n[A]\n  Key =  new\n# note\n[B]\nKey=b\n"},
      {"append after the section's last line, before the blank line",
       "[A]\nx=1\n; tail comment\n\n[B]\ny=2\n", "A", "z", "3",
       "[A]\nx=1\n; tail comment\nz=3\n\n[B]\ny=2\n"},
      {"append to an empty section", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
      {"new section at the end", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"no final line break", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
      {"no final line break, new section", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"CRLF style is kept", "[A]\r\nx=1\r\n", "A", "k", "v", "[A]\r\nx=1\r\nk=v\r\n"},
      {"CRLF replace", "[A]\r\nx=1\r\n", "A", "x", "2", "[A]\r\nx=2\r\n"},
      {"empty file gets LF", "", "Setting", "DO_LT", "1", "[Setting]\nDO_LT=1\n"},
      {"blank file", "\n\n", "S", "k", "v", "\n\n[S]\nk=v\n"},
      {"only the first section of the name", "[A]\nx=1\n[a]\nx=2\n", "A", "x", "9",
       "[A]\nx=9\n[a]\nx=2\n"},
      {"empty value", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
      {"blanks at the ends are quoted", "[A]\n", "A", "x", " y ", "[A]\nx=\" y \"\n"},
      {"quote pair is protected", "[A]\n", "A", "x", "'q'", "[A]\nx=\"'q'\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetProfileValue(c.before, c.section, c.key, c.value), std::string(c.after));
  }
}

TEST(ProfileText, EveryValueReadsBackAsWritten) {
  const char* values[] = {"plain", "  lead", "trail  ", "\"quoted\"", "'single'", "\"half",
                          "a=b=c", "; not a comment", "[not a section]", "tab\there", "x",
                          "\xff\x01 bytes", ""};
  // Each value overwrites the previous one in the same text, so every value after the first is
  // written by replacement, and "other" must survive each rewrite.
  std::string text = "[S]\nother=1\n";
  for (const char* v : values) {
    SCOPED_TRACE(v);
    auto updated = SetProfileValue(text, "S", "k", v);
    ASSERT_TRUE(updated.has_value());
    text = *updated;
    EXPECT_EQ(FindProfileValue(text, "S", "k"), std::string(v));
    EXPECT_EQ(FindProfileValue(text, "S", "other"), "1");
  }
}

TEST(ProfileText, NamesAndValuesThatWouldBreakTheFileAreRefused) {
  struct Case {
    std::string section, key, value;
  };
  // Refused are line breaks or NUL in a value, ']' or a line break in a section, an empty section,
  // '=' or a line break in a key, a blank key, and keys starting with '[' or ';' that would read
  // as a header or a comment.
  const Case cases[] = {
      {"S", "k", "two\nlines"},      {"S", "k", "cr\r"},      {"S", "k", std::string("nul\0", 4)},
      {"S]", "k", "v"},              {"S\n[T", "k", "v"},     {"S", "k=1", "v"},
      {"S", "k\nx", "v"},            {"", "k", "v"},          {"S", "  ", "v"},
      {"S", "[k", "v"},              {"S", ";k", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + "/" + c.key + "/" + c.value);
    EXPECT_EQ(SetProfileValue("[S]\nk=1\n", c.section, c.key, c.value), std::nullopt);
  }
}

class ProfileFileTest : public ::testing::Test {
 protected:
  // Names in the temporary directory, skipping those that start with a dot, which includes . and
  // ..
  std::vector<std::string> Entries() {
    std::vector<std::string> names;
    DIR* d = opendir(dir.Path().c_str());
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
    return names;
  }
  test::TempDir dir;
};

TEST_F(ProfileFileTest, WriteCreatesDirectoryAndFileAndLeavesNoTemporaries) {
  const std::string path = dir.File("nested/deeper/Quelix.ini");
  std::string value = "unchanged";
  // A missing file is a failed read and leaves the output as it was.
  EXPECT_FALSE(ReadProfileString(path, "Setting", "RouterFileName", value));
  EXPECT_EQ(value, "unchanged");

  ASSERT_TRUE(WriteProfileString(path, "Setting", "RouterFileName", "/opt/fw/router.bin"));
  ASSERT_TRUE(WriteProfileString(path, "Setting", "WirelessFirmwareFileName", ""));
  // Both keys land in one new [Setting] section with LF ends, and the empty value is still written
  // as its own line.
  EXPECT_EQ(ReadFileBytes(path), "[Setting]\nRouterFileName=/opt/fw/router.bin\nWirelessFirmwareFileName=\n");
  EXPECT_TRUE(ReadProfileString(path, "setting", "routerfilename", value));
  EXPECT_EQ(value, "/opt/fw/router.bin");
  // Present but empty counts as missing for ReadProfileString, not for Lookup.
  EXPECT_FALSE(ReadProfileString(path, "Setting", "WirelessFirmwareFileName", value));
  EXPECT_EQ(LookupProfileString(path, "Setting", "WirelessFirmwareFileName"), "");
  // Only the created directory chain appears at the top level.
  EXPECT_EQ(Entries(), std::vector<std::string>{"nested"});
  EXPECT_EQ(access(dir.File("nested/deeper").c_str(), F_OK), 0);
}

TEST_F(ProfileFileTest, RewriteKeepsPermissionsAndWritesThroughSymlinks) {
  const std::string real = dir.File("real.ini");
  ASSERT_TRUE(WriteFileBytes(real, "[S]\r\nk=1\r\n"));
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), dir.File("link.ini").c_str()), 0);

  // Writing through the link changes the target's bytes and keeps it CRLF, mode 0640, and the link
  // itself still a link.
  ASSERT_TRUE(WriteProfileString(dir.File("link.ini"), "S", "k", "2"));
  EXPECT_EQ(ReadFileBytes(real), "[S]\r\nk=2\r\n");
  struct stat st {};
  ASSERT_EQ(lstat(dir.File("link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileFileTest, UnreadableOrOversizedFilesAreNeverOverwritten) {
  // A directory where the file should be.
  ASSERT_EQ(mkdir(dir.File("dir.ini").c_str(), 0755), 0);
  std::string value;
  EXPECT_FALSE(ReadProfileString(dir.File("dir.ini"), "S", "k", value));
  EXPECT_FALSE(WriteProfileString(dir.File("dir.ini"), "S", "k", "v"));

  // A file past the size limit (sparse, so cheap).
  const std::string big = dir.File("big.ini");
  ASSERT_TRUE(WriteFileBytes(big, "[S]\nk=1\n"));
  // One byte past PROFILE_FILE_LIMIT: reading and writing both fail, and the size check below
  // shows the file was not rewritten.
  ASSERT_EQ(truncate(big.c_str(), PROFILE_FILE_LIMIT + 1), 0);
  EXPECT_FALSE(ReadProfileString(big, "S", "k", value));
  EXPECT_FALSE(WriteProfileString(big, "S", "k", "2"));
  struct stat st {};
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), PROFILE_FILE_LIMIT + 1);

  // An empty path is refused.
  EXPECT_FALSE(WriteProfileString("", "S", "k", "v"));
}

TEST_F(ProfileFileTest, BinaryJunkAndHugeLinesAreHandled) {
  std::mt19937 rng(1234);
  std::string junk(200000, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  // 200000 random bytes followed by a section whose value is 1 MiB on one line; the value must
  // read back whole, and both a replace and a new section must leave the junk in front untouched.
  junk += "\n[S]\nk=" + std::string(1 << 20, 'v') + "\n";
  const std::string path = dir.File("junk.ini");
  ASSERT_TRUE(WriteFileBytes(path, junk));

  std::string value;
  ASSERT_TRUE(ReadProfileString(path, "S", "k", value));
  EXPECT_EQ(value.size(), 1u << 20);
  ASSERT_TRUE(WriteProfileString(path, "S", "k", "short"));
  ASSERT_TRUE(WriteProfileString(path, "T", "k", "new"));
  const std::string after = ReadFileBytes(path);
  EXPECT_EQ(after.substr(0, 200000), junk.substr(0, 200000));  // untouched bytes stay
  EXPECT_TRUE(ReadProfileString(path, "S", "k", value));
  EXPECT_EQ(value, "short");
  EXPECT_TRUE(ReadProfileString(path, "T", "k", value));
  EXPECT_EQ(value, "new");
}

TEST_F(ProfileFileTest, BinaryValuesRoundTripAsHex) {
  const std::string path = dir.File("p.ini");
  // 44 bytes of i*37 wrapped to 8 bits, which round-trip through the hex text form.
  std::vector<std::uint8_t> placement(44);
  for (std::size_t i = 0; i < placement.size(); ++i) placement[i] = static_cast<std::uint8_t>(i * 37);
  ASSERT_TRUE(WriteProfileBinary(path, "Setting", "Window Position", placement));
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(ReadProfileBinary(path, "Setting", "Window Position", back));
  EXPECT_EQ(back, placement);

  // Odd-length or non-hex text makes ReadProfileBinary fail and leave its output unchanged.
  for (const char* bad : {"ABC", "zz", "0G"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(WriteProfileString(path, "Setting", "Window Position", bad));
    EXPECT_FALSE(ReadProfileBinary(path, "Setting", "Window Position", back));
    EXPECT_EQ(back, placement);  // unchanged on failure
  }
}

TEST(AppProfile, PathFollowsEnvironment) {
  // A non-empty ZEL_APP_PROFILE is the path itself; when it is empty, the path falls back to
  // XDG_CONFIG_HOME/zel/Quelix.ini.
  test::ScopedEnv env("ZEL_APP_PROFILE", "/var/tmp/zel-app.ini");
  EXPECT_EQ(AppProfilePath(), "/var/tmp/zel-app.ini");
  env.Set("ZEL_APP_PROFILE", "");
  env.Set("XDG_CONFIG_HOME", "/var/tmp/zel-config");
  EXPECT_EQ(AppProfilePath(), "/var/tmp/zel-config/zel/Quelix.ini");
}

}  // namespace
}  // namespace zel
