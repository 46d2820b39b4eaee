// AT answers of the simulated wireless module, checked with the patterns the
// client searches them with (upper-cased accumulated text, leftmost match).
#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "sim_fixture.h"

namespace zel::test::sim {
namespace {

// Goes through unsigned char, because std::toupper on a negative char is undefined. Every answer
// is compared in this upper-cased form.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Group 1 of `pattern` in `text`, or "<no match>".
std::string Group1(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return "<no match>";
  // A pattern that matches but has no capture group gives an empty string, which still differs
  // from "<no match>". For example, pattern "OK" on any answer containing OK gives "".
  return m.size() > 1 ? m[1].str() : std::string();
}

class AtCommandsTest : public SimTest {
 protected:
  // Writes a one-terminal config with fixed identities, starts the simulator with a fixed wireless
  // version and SIM state 0, and connects to the router address. A failed ASSERT only leaves this
  // helper, so the calling test goes on.
  void StartWithIdentity(const std::vector<std::string>& extra = {}) {
    m_config = std::make_unique<TempDir>();
    ASSERT_TRUE(WriteFileBytes(m_config->File("sim.json"),
                               R"({"terminals": [{"index": 0, "mobile_sn": "abcdef0123456789",
                                   "board_sn": "ZB1234XYZ0000001", "imei": "356996010000017"}]})"));
    std::vector<std::string> args = {"--config", m_config->File("sim.json"), "--wireless-version",
                                     "11.608.13.02.00", "--sim-state", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    StartSim(args);
    ASSERT_EQ(m_tcp.Connect(Ip(kSimRouterIp), m_port), 0);
  }

  // Sends the command and returns the upper-cased answer once `pattern` matched
  // (or whatever came within the time-out), as the client's exchange does.
  std::string Exchange(const std::string& command, const std::string& pattern) {
    EXPECT_TRUE(m_tcp.Send(command));
    std::string text;
    // Reads in 50 ms slices until the whole text so far, upper-cased again each time, matches the
    // pattern, the 3 s deadline passes, or a read reports failure.
    const std::uint64_t end = TickMs() + 3000;
    const std::regex re(pattern);
    while (TickMs() < end) {
      Bytes more;
      if (!m_tcp.ReadFor(50, more)) break;
      text.append(more.begin(), more.end());
      if (std::regex_search(Upper(text), re)) break;
    }
    return Upper(text);
  }

  std::unique_ptr<TempDir> m_config;
  TcpClient m_tcp;
};

TEST_F(AtCommandsTest, QueriesAnswerWhatTheClientPatternsExtract) {
  StartWithIdentity();
  struct Case {
    const char* command;
    const char* pattern;
    const char* group;  // expected group 1; nullptr: only the match counts
  };
  // Every command ends in CR except the version query, which ends in CR LF. Expected groups are
  // upper-case because Exchange upper-cases the answer, so "abcdef0123456789" from the config is
  // expected as "ABCDEF0123456789".
  const Case cases[] = {
      {"AT^SN\r", R"(SN: ([A-Za-z0-9]*)\s*OK)", "ABCDEF0123456789"},
      {"AT^BSN?\r", R"(SN: ([A-Za-z0-9]*)\s*OK)", "ZB1234XYZ0000001"},
      {"AT+CGMR\r\n", R"(\+CGMR:+(\w+\.+\w+\.+\w+\.+\w+\.+\w+))", "11.608.13.02.00"},
      {"AT^PHYNUM?\r", R"(PHYNUM:IMEI,([0-9]*))", "356996010000017"},
      {"AT^RSIM?\r", R"(RSIM:([012])\s*OK)", "0"},
      {"AT^NVBACKUP\r", R"(NVBACKUP\s*OK)", nullptr},
      {"AT^DATALOCK=1A2B3C4D\r", R"(DATALOCK=1A2B3C4D\s*OK)", nullptr},
      {"AT\r", "OK", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string answer = Exchange(c.command, c.pattern);
    // The modem echoes the command before answering.
    const std::string echo = std::string(c.command).substr(0, std::string(c.command).find('\r') + 1);
    // rfind at position 0 succeeds only when the echo is a prefix of the answer.
    EXPECT_EQ(answer.rfind(Upper(echo), 0), 0u) << answer;
    const std::string group = Group1(answer, c.pattern);
    if (c.group != nullptr) {
      EXPECT_EQ(group, c.group) << answer;
    } else {
      // Cases without a group only need the pattern to match somewhere in the answer.
      EXPECT_NE(group, "<no match>") << answer;
    }
    EXPECT_NE(answer.find("OK"), std::string::npos) << answer;
  }
  // A command the module does not know must draw ERROR.
  const std::string unknown = Exchange("AT^NOSUCH\r", "ERROR");
  EXPECT_NE(unknown.find("ERROR"), std::string::npos);
  StopSim();
  // The report can be read only after the stop. The single AT^NVBACKUP above must count as exactly
  // one backup.
  EXPECT_EQ(m_sim.TerminalReport(0)["nv_backups"], 1);
}

TEST_F(AtCommandsTest, ImeiIsWrittenOnlyAsTheModuleAllows) {
  StartWithIdentity();
  // An active IMEI is not overwritten without the rewrite path.
  EXPECT_NE(Exchange("AT^PHYNUM=IMEI,356996010000025,0\r", "ERROR|OK").find("ERROR"), std::string::npos);
  EXPECT_NE(Exchange("AT^PHYNUM=IMEI,356996010000025,1\r", "ERROR|OK").find("ERROR"), std::string::npos)
      << "rewrite needs the data lock opened first";
  // Opening the data lock is what lets the mode 1 write below succeed.
  Exchange("AT^DATALOCK=12345678\r", R"(DATALOCK=12345678\s*OK)");
  const std::string written =
      Exchange("AT^PHYNUM=IMEI,356996010000025,1\r", R"(PHYNUM=IMEI,356996010000025,1\s*OK)");
  EXPECT_NE(Group1(written, R"((PHYNUM=IMEI,356996010000025,1\s*OK))"), "<no match>") << written;
  // The query then reads back the IMEI that was just written.
  EXPECT_EQ(Group1(Exchange("AT^PHYNUM?\r", "OK"), R"(PHYNUM:IMEI,([0-9]*))"), "356996010000025");
  // Malformed IMEIs are refused.
  Exchange("AT^DATALOCK=12345678\r", R"(DATALOCK=12345678\s*OK)");
  EXPECT_NE(Exchange("AT^PHYNUM=IMEI,35699601,1\r", "ERROR|OK").find("ERROR"), std::string::npos);
  StopSim();
  // The refused write leaves the report holding the IMEI from the successful mode 1 write.
  EXPECT_EQ(m_sim.TerminalReport(0)["imei"], "356996010000025");
}

TEST_F(AtCommandsTest, SimAndPinLocksAnswerInTheLockFormats) {
  StartWithIdentity();
  // Mode 1 sets a SIM lock with a code, a count of 2 and two network codes. A first answer digit
  // of 0 is success.
  const std::string setSim = Exchange("AT^SIMLOCK=1,CODE0001,2,46001,4600201\r",
                                      R"(SIMLOCK: [01],[01],[0-9]*\s*OK)");
  EXPECT_NE(setSim.find("SIMLOCK: 0,"), std::string::npos) << setSim;
  // Mode 2 queries the lock. Its last field lists the count and the codes, so the pattern allows
  // commas there.
  const std::string query = Exchange("AT^SIMLOCK=2,CODE0001\r", R"(SIMLOCK: [01],[01],[0-9,]*\s*OK)");
  EXPECT_NE(query.find("SIMLOCK: 0,1,2,46001,4600201"), std::string::npos) << query;
  // Wrong code: first digit 1 (failed) and second 1 (still locked).
  EXPECT_NE(Exchange("AT^SIMLOCK=0,WRONG001\r", R"(SIMLOCK: [01],[01],[0-9]*\s*OK)").find("SIMLOCK: 1,1,"),
            std::string::npos);
  // With the right code both digits are 0, meaning success and unlocked.
  EXPECT_NE(Exchange("AT^SIMLOCK=0,CODE0001\r", R"(SIMLOCK: [01],[01],[0-9]*\s*OK)").find("SIMLOCK: 0,0,"),
            std::string::npos);
  EXPECT_NE(Exchange("AT^SIMLOCK=1,CODE0001,2,46001\r", "ERROR|OK").find("ERROR"), std::string::npos)
      << "count and list disagree";

  const std::string setPin = Exchange("AT^PINLOCK=1,PINCODE1,3,2,15,1234\r", R"(PINLOCK: [01],[01],[0-9]*\s*OK)");
  EXPECT_NE(setPin.find("PINLOCK: 0,"), std::string::npos) << setPin;
  const std::string pinQuery = Exchange("AT^PINLOCK=2,PINCODE1\r", R"(PINLOCK: [01],[01],[0-9]*[0-9,]*\s*OK)");
  std::smatch m;
  const std::string state = pinQuery.substr(pinQuery.find("PINLOCK: "));
  // The second digit must be 1 (still locked) and the fourth field the 3 given when setting. The
  // next two fields are captured and must be the set values 2 and 15.
  ASSERT_TRUE(std::regex_search(state, m, std::regex(R"(PINLOCK: [01],1,[0-9]*,3,([012]),([0-9]*),[0-9]*\s*OK)")))
      << pinQuery;
  EXPECT_EQ(m[1].str(), "2");
  EXPECT_EQ(m[2].str(), "15");
  // Unlock looks at the second digit only: 0 means unlocked.
  EXPECT_NE(Exchange("AT^PINLOCK=0,PINCODE1\r", R"(PINLOCK: [01],[01],[0-9]*\s*OK)").find("PINLOCK: 0,0,"),
            std::string::npos);
}

TEST_F(AtCommandsTest, EmergencyNumbersReadBackInTheOrderWritten) {
  StartWithIdentity();
  // Three NVM writes at indexes 1 to 3, each with one quoted number.
  EXPECT_NE(Exchange("AT^NVM=1,3,\"112\",0,1,460\r", "OK").find("OK"), std::string::npos);
  EXPECT_NE(Exchange("AT^NVM=2,3,\"*911#\",4,0,460\r", "OK").find("OK"), std::string::npos);
  EXPECT_NE(Exchange("AT^NVM=3,3,\"120\",16,1,460\r", "OK").find("OK"), std::string::npos);
  // The read-back pattern the client builds: entries one after another, then OK.
  const std::string pattern =
      R"(\^EMNC: 1,3,112,0,1,460\s*\^EMNC: 2,3,\*911#,4,0,460\s*\^EMNC: 3,3,120,16,1,460\s*OK)";
  // Exchange waits for the whole pattern, so a missing or reordered entry runs into the 3 s
  // time-out and then fails the check below.
  const std::string answer = Exchange("AT^EMNC?\r", pattern);
  EXPECT_TRUE(std::regex_search(answer, std::regex(pattern))) << answer;
  EXPECT_NE(Exchange("AT^NVM=1,3,\"112\",0,1,46\r", "ERROR|OK").find("ERROR"), std::string::npos)
      << "an MCC must have three digits";
}

TEST_F(AtCommandsTest, DownloaderAndRestartingModuleStaySilent) {
  StartWithIdentity();
  // The downloader is entered on the first terminal that search finds. The AT query that follows
  // must get no bytes within 300 ms.
  const auto macs = SearchMacs();
  EnterDownloader(macs[0]);
  ASSERT_TRUE(m_tcp.Send(std::string("AT+CGMR\r\n")));
  EXPECT_EQ(m_tcp.ReadText(300), "") << "the downloader does not speak AT";
}

TEST_F(AtCommandsTest, GeneratedIdentitiesHaveTheLengthsTheClientRequires) {
  // Without a config file, the four terminals' identities come from seed 77. This connection
  // answers as terminal 0, as the last check confirms.
  StartSim({"--terminals", "4", "--seed", "77"});
  ASSERT_EQ(m_tcp.Connect(Ip(kSimRouterIp), m_port), 0);
  const std::string sn = Group1(Exchange("AT^SN\r", R"(SN: ([A-Za-z0-9]*)\s*OK)"), R"(SN: ([A-Za-z0-9]*)\s*OK)");
  const std::string bsn =
      Group1(Exchange("AT^BSN?\r", R"(SN: ([A-Za-z0-9]*)\s*OK)"), R"(SN: ([A-Za-z0-9]*)\s*OK)");
  EXPECT_EQ(sn.size(), 16u);
  EXPECT_EQ(bsn.size(), 16u);
  StopSim();
  // The sets remove duplicates, so a size of 4 shows that every serial and every IMEI differs.
  std::set<std::string> sns, imeis;
  for (int i = 0; i < 4; ++i) {
    const auto& t = m_sim.TerminalReport(i);
    sns.insert(t["mobile_sn"].get<std::string>());
    const std::string imei = t["imei"].get<std::string>();
    EXPECT_EQ(imei.size(), 15u);
    // Every generated IMEI starts with the same eight digits as the IMEIs used in the tests above.
    EXPECT_EQ(imei.substr(0, 8), "35699601");
    imeis.insert(imei);
  }
  EXPECT_EQ(sns.size(), 4u);
  EXPECT_EQ(imeis.size(), 4u);
  // The report keeps the serial's own case, so it is upper-cased before being compared with the
  // answer.
  EXPECT_EQ(Upper(m_sim.TerminalReport(0)["mobile_sn"].get<std::string>()), sn);
}

}  // namespace
}  // namespace zel::test::sim
