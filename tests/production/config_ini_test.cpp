/*
 * Exercises CConfigIni and the customized-info helpers built on it, using real files in a fresh
 * temporary directory. Most tests write exact bytes, open them with CConfigIni, then compare
 * reads, writes, error text and the resulting file bytes. The read tests show that section and key
 * names match without regard to case, quotes are stripped, and empty values count as missing.
 * Later tests cover WriteCustomizedInfo's key order and quoting, LoadCustomizedInfo against the
 * settings-window defaults, the AtoiRule number rule, the TIME_BETWEEN_LT_AND_ML fallback and
 * where CustomizedInfoPath looks.
 */
#include "production/config_ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include "production/customized_info.h"
#include "support/temp_env.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Each test gets its own temporary directory; Path() names the INI file inside it, which does not
// exist until a test writes or opens it.
class ConfigIniTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir.File("CustomizedInfo.ini"); }
  test::TempDir dir;
};

TEST_F(ConfigIniTest, OpenCreatesAMissingFileEmptyAndNeverTruncates) {
  CConfigIni ini;
  // Opening a file under a missing "sub" directory succeeds, so Open creates the directory as well
  // as an empty file.
  ASSERT_TRUE(ini.Open(dir.File("sub/CustomizedInfo.ini")));
  EXPECT_EQ(ini.Path(), std::filesystem::canonical(dir.File("sub/CustomizedInfo.ini")).string());
  EXPECT_EQ(ReadFileBytes(ini.Path()), "");

  ASSERT_TRUE(WriteFileBytes(Path(), "[Setting]\r\nDO_LT=1\r\n"));
  // The dotted path resolves to the file just written, and reopening an existing file leaves its
  // bytes, CRLF endings included, untouched.
  ASSERT_TRUE(ini.Open(dir.Path() + "./sub/../CustomizedInfo.ini"));
  // The full path as the file system reports it.
  EXPECT_EQ(ini.Path(), std::filesystem::canonical(Path()).string());
  EXPECT_EQ(ReadFileBytes(Path()), "[Setting]\r\nDO_LT=1\r\n");
}

TEST_F(ConfigIniTest, OpenFailuresSayWhy) {
  CConfigIni ini;
  // The empty-path message ends in CRLF, while the next two messages are the system's texts for
  // ENOTDIR and EISDIR and have no line ending.
  EXPECT_FALSE(ini.Open(""));
  EXPECT_EQ(ini.LastError(), "Invalid path\r\n");

  ASSERT_TRUE(WriteFileBytes(dir.File("plain"), "x"));
  EXPECT_FALSE(ini.Open(dir.File("plain/CustomizedInfo.ini")));
  EXPECT_EQ(ini.LastError(), "Not a directory");

  EXPECT_FALSE(ini.Open(dir.Path()));  // a directory
  EXPECT_EQ(ini.LastError(), "Is a directory");
}

TEST_F(ConfigIniTest, ReadsWithoutCaseWithQuotesAndEmptyAsMissing) {
  // The lines here end in LF rather than CRLF, and the names and padding are mixed on purpose; the
  // [Other] section holds BOARD_SN so that a key in the wrong section can be checked.
  ASSERT_TRUE(WriteFileBytes(Path(),
                             "; written by hand\n"
                             "[setting]\n"
                             "do_lt = 1\n"
                             "zel_type=  3junk\n"
                             "Telnet_Login = \"ad min\" \n"
                             "TELNET_PW='pw'\n"
                             "QARN_IP=\n"
                             "TAC_CODE=123456789\n"
                             "[Other]\n"
                             "BOARD_SN=elsewhere\n"));
  CConfigIni ini;
  ASSERT_TRUE(ini.Open(Path()));
  int doLt = -1, zelType = -1;
  // "SETTING" finds "[setting]" and "do_lt = 1" is found despite the blanks around '=', so names
  // are matched without case and trimmed.
  EXPECT_TRUE(ini.GetInt("SETTING", "DO_LT", doLt));
  EXPECT_EQ(doLt, 1);
  // "  3junk" gives 3: leading blanks are skipped and parsing stops at the first non-digit, as
  // AtoiRule does.
  EXPECT_TRUE(ini.GetInt("Setting", "ZEL_TYPE", zelType));
  EXPECT_EQ(zelType, 3);

  std::string value = "keep";
  // The surrounding blanks and double quotes are removed but the inner blank stays; the single
  // quotes around 'pw' are stripped the same way.
  EXPECT_TRUE(ini.GetString("Setting", "TELNET_LOGIN", value));
  EXPECT_EQ(value, "ad min");
  EXPECT_TRUE(ini.GetString("Setting", "telnet_pw", value));
  EXPECT_EQ(value, "pw");
  EXPECT_TRUE(ini.GetString("Setting", "TAC_CODE", value));
  EXPECT_EQ(value, "123456789");  // nine characters are handed on whole

  // The three ways a key counts as absent are an empty value, a key that sits only in another
  // section, and no key at all. Each one fails with the same message and leaves the caller's
  // variable unchanged.
  for (const char* key : {"QARN_IP", "BOARD_SN", "MISSING"}) {
    SCOPED_TRACE(key);
    value = "keep";
    int number = 7;
    EXPECT_FALSE(ini.GetString("Setting", key, value));
    EXPECT_EQ(ini.LastError(), "Invalid AppName or KeyName.\r\n");
    EXPECT_EQ(value, "keep");
    EXPECT_FALSE(ini.GetInt("Setting", key, number));
    EXPECT_EQ(number, 7);
  }
}

TEST_F(ConfigIniTest, LongValuesAreCutTo255Characters) {
  const std::string longValue(300, 'p');
  ASSERT_TRUE(WriteFileBytes(Path(), "[Setting]\nPLMN_LIST=" + longValue + "\n"));
  CConfigIni ini;
  ASSERT_TRUE(ini.Open(Path()));
  std::string value;
  EXPECT_TRUE(ini.GetString("Setting", "PLMN_LIST", value));
  // A 300-character value is cut to its first VALUE_LIMIT characters rather than refused.
  EXPECT_EQ(value, longValue.substr(0, CConfigIni::VALUE_LIMIT));
}

// In AtoiRule, leading whitespace is skipped, then one sign is read, then decimal digits up to the
// first other character. Out-of-range values are clamped, so "2147483648" gives INT_MAX. "- 3"
// gives 0 because the sign must touch a digit. "0x10" gives 0 because parsing stops at 'x'.
TEST(AtoiRule, FollowsTheCLibraryRuleWithoutOverflow) {
  struct Case {
    const char* text;
    long long value;
  };
  const Case cases[] = {
      {"42", 42},          {"  -17", -17},      {"+5", 5},   {"12abc", 12},
      {"abc", 0},          {"", 0},             {"- 3", 0},  {"\t 8", 8},
      {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN}, {"0x10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AtoiRule(c.text), c.value);
  }
  // AtolRule clamps the same way at the long range: 2^63 gives LONG_MAX.
  EXPECT_EQ(AtolRule("9223372036854775808"), LONG_MAX);
}

TEST_F(ConfigIniTest, WritesReplaceInPlaceAndRefusalsAreReported) {
  ASSERT_TRUE(WriteFileBytes(Path(),
                             "; station 4\r\n[Setting]\r\nDO_LT=0\r\n; keep me\r\n\r\n[Other]\r\nX=1\r\n"));
  CConfigIni ini;
  ASSERT_TRUE(ini.Open(Path()));
  // The lower-case names update the existing "DO_LT=0" line in place, and the file's own spelling
  // of the key is kept.
  EXPECT_TRUE(ini.WriteInt("setting", "do_lt", 1));
  EXPECT_TRUE(ini.WriteString("Setting", "QARN_IP", "127.0.0.1"));
  // The new key QARN_IP is placed after the last non-blank line of [Setting], just before the
  // blank line. The comments and CRLF endings stay as they were.
  EXPECT_EQ(ReadFileBytes(Path()),
            "; station 4\r\n[Setting]\r\nDO_LT=1\r\n; keep me\r\nQARN_IP=127.0.0.1\r\n\r\n[Other]\r\nX=1\r\n");

  // A value that holds a newline is refused, so one write cannot add a second key line; an empty
  // section name is refused too.
  EXPECT_FALSE(ini.WriteString("Setting", "QARN_IP", "a\nINJECTED=1"));
  EXPECT_EQ(ini.LastError(), "Invalid AppName or KeyName.\r\n");
  EXPECT_FALSE(ini.WriteString("", "KEY", "v"));

  CConfigIni neverOpened;
  // An object that was never opened fails both writes and reads with the same message.
  EXPECT_FALSE(neverOpened.WriteInt("Setting", "DO_LT", 1));
  EXPECT_EQ(neverOpened.LastError(), "Invalid AppName or KeyName.\r\n");
  std::string value = "keep";
  EXPECT_FALSE(neverOpened.GetString("Setting", "DO_LT", value));
}

// Every field that WriteCustomizedInfo writes gets a distinct value. TELNET_PW has edge blanks and
// BCM_SCRIPT_VER has embedded quotes, to test quoting on the round trip. CELL_LOCK_PATH is empty,
// to test that an empty value reads back as missing.
CustomizedInfoSetting SampleSetting() {
  CustomizedInfoSetting s;
  s.DO_LT = 1;
  s.ZEL_TYPE = 2;
  s.QARN_IP = "127.0.0.9";
  s.TELNET_LOGIN = "operator";
  s.TELNET_PW = " secret with blanks ";
  s.TAC_CODE = "35123456";
  s.BOARD_SN = "AB12CD";
  s.TELNET_SCRIPT_PATH = "/srv/line/script.bin";
  s.PLMN_LIST = "/srv/line/plmn.bin";
  s.EMERGENCY_LIST = "/srv/line/emergency.bin";
  s.EMERGENCY_VER = "2013a";
  s.BCM_SCRIPT_VER = "\"V1.2\"";
  s.CELL_LOCK_PATH = "";
  s.GATEWAY_IP = "127.0.0.1";
  return s;
}

TEST_F(ConfigIniTest, SettingsWindowWritesFourteenKeysInItsOrderAndTheBaseWindowReadsThemBack) {
  CConfigIni ini;
  ASSERT_TRUE(ini.Open(Path()));
  WriteCustomizedInfo(ini, SampleSetting());
  // The writer ends lines in LF and wraps in double quotes any value with edge blanks or quotes,
  // keeping the inner quotes as they are. The empty CELL_LOCK_PATH is written as a bare
  // "CELL_LOCK_PATH=".
  EXPECT_EQ(ReadFileBytes(Path()),
            "[Setting]\n"
            "DO_LT=1\n"
            "ZEL_TYPE=2\n"
            "QARN_IP=127.0.0.9\n"
            "TELNET_PW=\" secret with blanks \"\n"
            "TAC_CODE=35123456\n"
            "BOARD_SN=AB12CD\n"
            "TELNET_SCRIPT_PATH=/srv/line/script.bin\n"
            "PLMN_LIST=/srv/line/plmn.bin\n"
            "BCM_SCRIPT_VER=\"\"V1.2\"\"\n"
            "CELL_LOCK_PATH=\n"
            "TELNET_LOGIN=operator\n"
            "GATEWAY_IP=127.0.0.1\n"
            "EMERGENCY_LIST=/srv/line/emergency.bin\n"
            "EMERGENCY_VER=2013a\n");

  CConfigIni reader;
  CustomizedInfoSetting loaded;
  // LoadCustomizedInfo opens the path itself. The sample reads back equal, so the outer quotes are
  // removed, and the empty CELL_LOCK_PATH leaves the default empty string.
  ASSERT_TRUE(LoadCustomizedInfo(reader, loaded, Path()));
  EXPECT_EQ(loaded, SampleSetting());

  // Starting from the window defaults and reading the file gives the sample again, so each default
  // is either overwritten by the file or already equal to the sample.
  CustomizedInfoSetting shown = SettingsWindowDefaults();
  ReadSettingsWindowValues(reader, shown);
  EXPECT_EQ(shown, SampleSetting());
}

TEST_F(ConfigIniTest, DoLtIsWrittenAsOneOrZero) {
  CConfigIni ini;
  ASSERT_TRUE(ini.Open(Path()));
  // Any nonzero DO_LT, including 7 and -1, comes back as 1. The same open object is written to
  // again on each pass.
  for (int doLt : {7, -1, 0, 1}) {
    SCOPED_TRACE(doLt);
    CustomizedInfoSetting s = SampleSetting();
    s.DO_LT = doLt;
    WriteCustomizedInfo(ini, s);
    CustomizedInfoSetting loaded;
    ASSERT_TRUE(LoadCustomizedInfo(ini, loaded, Path()));
    EXPECT_EQ(loaded.DO_LT, doLt != 0 ? 1 : 0);
  }
}

TEST_F(ConfigIniTest, EmptyFileGivesTheWindowsTheirDefaults) {
  // The window's default GATEWAY_IP comes from the network profile, which is reloaded here so that
  // it picks up this variable.
  test::ScopedEnv env("ZEL_DEFAULT_ROUTER_IP", "127.0.0.1");
  ReloadNetworkProfile();

  CConfigIni ini;
  CustomizedInfoSetting base;
  // The file does not exist yet; loading creates it empty and leaves a value-initialized setting
  // unchanged.
  ASSERT_TRUE(LoadCustomizedInfo(ini, base, Path()));
  EXPECT_EQ(base, CustomizedInfoSetting{});  // production off, ZEL type 0, strings empty

  CustomizedInfoSetting shown = SettingsWindowDefaults();
  ReadSettingsWindowValues(ini, shown);
  EXPECT_EQ(shown.DO_LT, 1);
  EXPECT_EQ(shown.ZEL_TYPE, 2);
  EXPECT_EQ(shown.TELNET_LOGIN, "admin");
  EXPECT_EQ(shown.TELNET_PW, "kovel");
  EXPECT_EQ(shown.TAC_CODE, "00000000");
  EXPECT_EQ(shown.GATEWAY_IP, "127.0.0.1");
  EXPECT_EQ(shown.QARN_IP, "");

  // The variable is cleared and the profile reloaded so that later tests do not see this router
  // address.
  env.Set("ZEL_DEFAULT_ROUTER_IP", std::nullopt);
  ReloadNetworkProfile();
}

// TimeBetweenLtAndMl returns 60000 ms for an empty string. Otherwise it takes the leading number,
// so "  90000ms" gives 90000, while text with no number and negative values give 0.
TEST(TimeBetweenLtAndMl, EmptyMeansSixtySeconds) {
  struct Case {
    const char* text;
    long ms;
  };
  const Case cases[] = {{"", 60000}, {"1500", 1500}, {"  90000ms", 90000}, {"soon", 0},
                        {"-5", 0},   {"0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CustomizedInfoSetting s;
    s.TIME_BETWEEN_LT_AND_ML = c.text;
    EXPECT_EQ(TimeBetweenLtAndMl(s), c.ms);
  }
}

TEST_F(ConfigIniTest, EmptyTimeValueInTheFileBehavesLikeAnAbsentKey) {
  ASSERT_TRUE(WriteFileBytes(Path(), "[Setting]\nTIME_BETWEEN_LT_AND_ML=\n"));
  CConfigIni ini;
  CustomizedInfoSetting s;
  ASSERT_TRUE(LoadCustomizedInfo(ini, s, Path()));
  EXPECT_EQ(s.TIME_BETWEEN_LT_AND_ML, "");
  // An empty value in the file reads as absent, so the field stays empty and the 60-second
  // fallback applies.
  EXPECT_EQ(TimeBetweenLtAndMl(s), 60000);
}

TEST(CustomizedInfoPath, EnvironmentThenBesideTheProgram) {
  test::ScopedEnv env("ZEL_CONFIG", "/var/tmp/zel-line4.ini");
  // When ZEL_CONFIG is set, its value is returned as given.
  EXPECT_EQ(CustomizedInfoPath(), "/var/tmp/zel-line4.ini");
  env.Set("ZEL_CONFIG", std::nullopt);
  // The test program's directory (the build tree) is writable.
  const std::string path = CustomizedInfoPath();
  // With the variable cleared, the path ends in CustomizedInfo.ini and is not under a "zel"
  // directory.
  EXPECT_EQ(path.substr(path.rfind('/') + 1), "CustomizedInfo.ini");
  EXPECT_EQ(path.find("/zel/CustomizedInfo.ini"), std::string::npos);
}

}  // namespace
}  // namespace zel
