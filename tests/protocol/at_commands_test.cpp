/*
 * Tests the AT command layer in two parts: pure text helpers (formatting commands into fixed
 * buffers, building the regex patterns that check echoes and read-backs, PLMN list checks,
 * lock-state digits and their verdicts), then whole operations called through CDiagCaller::At()
 * against a scripted peer on loopback. The peer picks its reply by the exact command text and
 * keeps a turn counter per command, so repeated sends get successive replies; this is how the
 * second-pass and retry paths are reached. Each operation test checks the return value and, where
 * it matters, the commands the peer received and how often a log line appeared.
 */
#include "protocol/at/at_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "match/response_matcher.h"
#include "protocol/diag_caller.h"
#include "support/diag_test_env.h"
#include "support/scripted_peer.h"

namespace zel {
namespace {

using Replies = std::vector<std::string>;

// --- Text rules -------------------------------------------------------------------

TEST(AtTextRules, CommandsMustFitTheirBufferWhole) {
  // 124 characters plus "AT" and "\r" give 127 bytes, one less than the buffer, which leaves room
  // for the terminator; one more 'x' makes 128 bytes and the command is refused instead of being
  // cut short.
  const std::string fits(AT_COMMAND_BUFFER - 1 - 3, 'x');  // "AT" + text + "\r" = 127 bytes
  std::optional<std::string> command = FormatAtCommand(AT_COMMAND_BUFFER, "AT%s\r", fits.c_str());
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->size(), AT_COMMAND_BUFFER - 1);
  EXPECT_FALSE(FormatAtCommand(AT_COMMAND_BUFFER, "AT%s\r", (fits + "x").c_str()).has_value());
  // The long buffer follows the same rule: AT_LONG_COMMAND_BUFFER - 4 characters plus the three
  // fixed bytes fill it to one byte short of its size.
  const std::string longFits(AT_LONG_COMMAND_BUFFER - 4, 'y');
  EXPECT_TRUE(FormatAtCommand(AT_LONG_COMMAND_BUFFER, "AT%s\r", longFits.c_str()).has_value());
  EXPECT_FALSE(
      FormatAtCommand(AT_LONG_COMMAND_BUFFER, "AT%s\r", (longFits + "y").c_str()).has_value());
}

TEST(AtTextRules, SubstitutedValuesMatchTheUpperCasedEchoLiterally) {
  struct Case {
    std::string pattern;
    std::string reply;  // as ExecuteAtCommand hands it over: upper case
    bool matches;
  };
  // Both "\r\r\n" and "\r\n" after the echo are accepted; with the same reply the pattern built
  // with 1 or 7 matches and the one built with 0 does not.
  const std::vector<Case> cases = {
      {BuildSetImeiPattern("356938035643809", 1), "AT^PHYNUM=IMEI,356938035643809,1\r\r\nOK", true},
      {BuildSetImeiPattern("356938035643809", 7), "AT^PHYNUM=IMEI,356938035643809,1\r\nOK", true},
      {BuildSetImeiPattern("356938035643809", 0), "AT^PHYNUM=IMEI,356938035643809,1\r\nOK", false},
      // A lower-case code comes back upper-cased; '+' and '.' are literal.
      {BuildDataLockPattern("ab+1.c2d"), "AT^DATALOCK=AB+1.C2D\r\r\nOK\r\n", true},
      {BuildDataLockPattern("ab+1.c2d"), "AT^DATALOCK=ABB1XC2D\r\r\nOK\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // A pattern that fails to compile stops the case here, so IsFoundIn is never judged on an
    // uncompiled regex.
    CRegex regex(c.pattern);
    ASSERT_TRUE(regex.IsCompiled()) << regex.ErrorText();
    EXPECT_EQ(regex.IsFoundIn(c.reply), c.matches);
  }
}

TEST(AtTextRules, EmergencyReadBackPatternDemandsTheListInOrder) {
  const std::vector<EmergencyNumberEntry> entries = {{1, 2, "*99#", 1, 0, "460"},
                                                     {2, 2, "112", 16, 1, "460"}};
  // '^', '*' and '#' are escaped, entries are joined by \s* and the pattern ends in OK; an empty
  // list leaves only "OK".
  const std::string pattern = BuildEmergencyCheckPattern(entries);
  EXPECT_EQ(pattern,
            "\\^EMNC: 1,2,\\*99\\#,1,0,460\\s*\\^EMNC: 2,2,112,16,1,460\\s*OK");
  CRegex regex(pattern);
  ASSERT_TRUE(regex.IsCompiled()) << regex.ErrorText();
  EXPECT_TRUE(regex.IsFoundIn("\r\n^EMNC: 1,2,*99#,1,0,460\r\n^EMNC: 2,2,112,16,1,460\r\n\r\nOK\r\n"));
  // "*" is literal: "999#" must not pass for "*99#".
  EXPECT_FALSE(regex.IsFoundIn("^EMNC: 1,2,999#,1,0,460\r\n^EMNC: 2,2,112,16,1,460\r\nOK"));
  // Reversed entries fail, and so does an extra entry between them, because \s* lets only
  // whitespace separate the expected lines.
  EXPECT_FALSE(regex.IsFoundIn("^EMNC: 2,2,112,16,1,460\r\n^EMNC: 1,2,*99#,1,0,460\r\nOK"));
  EXPECT_FALSE(regex.IsFoundIn("^EMNC: 1,2,*99#,1,0,460\r\n^EMNC: 9,9,0,0,0,0\r\n"
                               "^EMNC: 2,2,112,16,1,460\r\nOK"));
  EXPECT_EQ(BuildEmergencyCheckPattern({}), "OK");
}

TEST(AtTextRules, PlmnListRules) {
  // One bad entry fails the whole list: "0010" (4 digits) and "00101234" (8) are bad lengths,
  // while 5 and 7 digits pass.
  EXPECT_EQ(CheckPlmnList({}), PlmnListStatus::kEmpty);
  EXPECT_EQ(CheckPlmnList({"0010"}), PlmnListStatus::kBadLength);
  EXPECT_EQ(CheckPlmnList({"00101", "00101234"}), PlmnListStatus::kBadLength);
  EXPECT_EQ(CheckPlmnList({"00101", "0010123"}), PlmnListStatus::kOk);
  // Entries are joined with commas and no trailing comma; one entry comes back unchanged.
  EXPECT_EQ(JoinPlmnList({"00101", "00102"}), "00101,00102");
  EXPECT_EQ(JoinPlmnList({"00101"}), "00101");
}

TEST(AtTextRules, LockStateDigitsAndVerdicts) {
  // offset is where the key starts: after "\r\n^" that is index 3; first and second are the two
  // digits that follow "SIMLOCK: ".
  const std::optional<LockState> state = FindLockState("\r\n^SIMLOCK: 1,0,3\r\nOK", SIMLOCK_KEY);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->offset, 3u);
  EXPECT_EQ(state->first, '1');
  EXPECT_EQ(state->second, '0');
  // Both digits must be present, and another key such as PINLOCK is not taken for SIMLOCK.
  EXPECT_FALSE(FindLockState("SIMLOCK: 1,", SIMLOCK_KEY).has_value());  // ends before digit 2
  EXPECT_FALSE(FindLockState("PINLOCK: 1,0", SIMLOCK_KEY).has_value());

  struct Case {
    int operation;
    char first, second;
    LockVerdict sim, pin;
  };
  // Per the table, a SIM unlock fails only on "11" while a PIN unlock fails whenever the second
  // digit is '1'; set and query give kNextPass on "10" and "11", which the operations answer with
  // a further pass.
  const Case cases[] = {
      {AT_LOCK_UNLOCK, '0', '0', LockVerdict::kSuccess, LockVerdict::kSuccess},
      {AT_LOCK_UNLOCK, '0', '1', LockVerdict::kSuccess, LockVerdict::kFail},
      {AT_LOCK_UNLOCK, '1', '0', LockVerdict::kSuccess, LockVerdict::kSuccess},
      {AT_LOCK_UNLOCK, '1', '1', LockVerdict::kFail, LockVerdict::kFail},
      {AT_LOCK_SET, '0', '1', LockVerdict::kSuccess, LockVerdict::kSuccess},
      {AT_LOCK_SET, '1', '0', LockVerdict::kNextPass, LockVerdict::kNextPass},
      {AT_LOCK_QUERY, '0', '1', LockVerdict::kSuccess, LockVerdict::kSuccess},
      {AT_LOCK_QUERY, '1', '1', LockVerdict::kNextPass, LockVerdict::kNextPass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.operation << " " << c.first << c.second);
    // The offset plays no part in the verdict, so 0 is used.
    const LockState digits{0, c.first, c.second};
    EXPECT_EQ(JudgeSimLock(c.operation, digits), c.sim);
    EXPECT_EQ(JudgePinLock(c.operation, digits), c.pin);
  }
}

// --- Operations against a scripted module -----------------------------------------

// A module that answers each command with the next reply of its script (the
// last one repeats); commands without a script get "ERROR".
class AtModuleTest : public ::testing::Test {
 protected:
  AtModuleTest() : scale("0", "0.2"), caller(log.Ptr()) {
    // The handler runs on the peer's side, so the script and turn maps are guarded by m_mx. With
    // replies {A, B} the sends get A, B, B, B: the turn index is clamped to the last reply.
    peer.ServeText([this](const std::string& command) {
      std::lock_guard lock(m_mx);
      auto it = m_script.find(command);
      if (it == m_script.end() || it->second.empty()) return Replies{"\r\nERROR\r\n"};
      std::size_t& turn = m_turn[command];
      const std::size_t i = std::min(turn++, it->second.size() - 1);
      return Replies{it->second[i]};
    });
    EXPECT_TRUE(caller.Connect("127.0.0.1", peer.Port()));
  }
  // Replacing a script leaves m_turn as it is, so a command scripted again continues from the turn
  // it had reached.
  void Script(const std::string& command, Replies replies) {
    std::lock_guard lock(m_mx);
    m_script[command] = std::move(replies);
  }
  // The peer records each command text as received, without the trailing "\r".
  std::vector<std::string> Sent() { return peer.ReceivedCommands(); }

  test::ScopedTimeScale scale;
  test::CapturedLog log;
  test::CScriptedPeer peer;
  CDiagCaller caller;

 private:
  std::mutex m_mx;
  std::map<std::string, Replies> m_script;
  std::map<std::string, std::size_t> m_turn;
};

// A 15-character serial fails both passes: two sends and two log lines.
TEST_F(AtModuleTest, SerialNumberMustHaveSixteenCharacters) {
  Script("AT^SN", {"\r\n^SN: 123456789012345\r\n\r\nOK\r\n"});
  std::string serial;
  EXPECT_FALSE(caller.At().AT_QuerySn(serial));
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(log.Count("The length of SN is not 16 bit"), 2);
}

// The first reply's 5 characters trigger the second pass; the 16 characters it then gets are
// returned upper-cased.
TEST_F(AtModuleTest, SerialNumberSecondPassAndUpperCase) {
  Script("AT^SN", {"\r\n^SN: 12345\r\nOK\r\n", "\r\n^SN: abcdef0123456789\r\n\r\nOK\r\n"});
  std::string serial;
  EXPECT_TRUE(caller.At().AT_QuerySn(serial));
  EXPECT_EQ(serial, "ABCDEF0123456789");
  EXPECT_EQ(log.Count("The length of SN is not 16 bit"), 1);
}

// A valid first reply ends the query after one send.
TEST_F(AtModuleTest, BoardSerialMatchesFromInsideTheReplyLine) {
  Script("AT^BSN?", {"\r\n^BSN: 0123456789ABCDEF\r\n\r\nOK\r\n"});
  std::string serial;
  EXPECT_TRUE(caller.At().AT_QueryBoardSn(serial));
  EXPECT_EQ(serial, "0123456789ABCDEF");
  EXPECT_EQ(Sent(), std::vector<std::string>{"AT^BSN?"});
}

// An empty IMEI after the comma still counts as found, and it replaces the old value.
TEST_F(AtModuleTest, ImeiQuery) {
  Script("AT^PHYNUM?", {"\r\n^PHYNUM:IMEI,\r\n\r\nOK\r\n"});
  std::string imei = "old";
  EXPECT_TRUE(caller.At().AT_QueryImei(imei));
  EXPECT_EQ(imei, "");

  // A reply without the IMEI line is asked for again, three passes in all.
  Script("AT^PHYNUM?", {"\r\nOK\r\n", "\r\nOK\r\n", "\r\n^PHYNUM:IMEI,356938035643809\r\nOK\r\n"});
  // The turn counter of AT^PHYNUM? already stands at 1, so this call gets the new script's second
  // and third replies and finds the IMEI on its second send.
  EXPECT_TRUE(caller.At().AT_QueryImei(imei));
  EXPECT_EQ(imei, "356938035643809");
}

TEST_F(AtModuleTest, VersionQuery) {
  // Only the first five dot-separated fields are kept: "11.608.13.02.00.01" gives
  // "11.608.13.02.00".
  Script("AT+CGMR", {"\r\n+CGMR:11.608.13.02.00.01\r\n\r\nOK\r\n"});
  std::string version;
  EXPECT_TRUE(caller.At().AT_QueryVersion(version));
  EXPECT_EQ(version, "11.608.13.02.00");

  Script("AT+CGMR", {"\r\n+CGMR: 11.608.13.02.00\r\n\r\nOK\r\n"});  // space after the colon
  version.clear();
  // With a space after the colon the query fails and leaves the output empty.
  EXPECT_FALSE(caller.At().AT_QueryVersion(version));
  EXPECT_EQ(version, "");
}

TEST_F(AtModuleTest, SimStateMustEqualTheExpectedState) {
  Script("AT^RSIM?", {"\r\n^RSIM:1\r\n\r\nOK\r\n"});
  // A state of 1 against an expected 0 is asked twice before failing.
  EXPECT_FALSE(caller.At().AT_CheckSimState(0));
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_TRUE(caller.At().AT_CheckSimState(1));
  // 257 is 0x101; only its low byte, 1, is compared.
  EXPECT_TRUE(caller.At().AT_CheckSimState(257));  // the low byte counts
}

TEST_F(AtModuleTest, SetImeiAndDataLockWaitForTheirEcho) {
  // The reply is the echoed command; the lower-case DATALOCK echo passes because the reply is
  // upper-cased before matching.
  Script("AT^PHYNUM=IMEI,356938035643809,1", {"AT^PHYNUM=IMEI,356938035643809,1\r\r\nOK\r\n"});
  EXPECT_TRUE(caller.At().AT_SetImei("356938035643809", 5));
  Script("AT^DATALOCK=ab12cd34", {"at^datalock=ab12cd34\r\r\nOK\r\n"});
  EXPECT_TRUE(caller.At().AT_SetDataLock("ab12cd34"));
  // A 7-character code is refused before sending, so the peer saw only the two commands listed
  // below.
  EXPECT_FALSE(caller.At().AT_SetDataLock("ab12cd3"));
  EXPECT_EQ(log.Count("The length of Data lock is not 8 bit"), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AT^PHYNUM=IMEI,356938035643809,1",
                                              "AT^DATALOCK=ab12cd34"}));
}

TEST_F(AtModuleTest, NvBackup) {
  Script("AT^NVBACKUP", {"\r\n^NVBACKUP: 0\r\nOK\r\n", "\r\nNVBACKUP OK\r\n"});
  EXPECT_TRUE(caller.At().AT_NvBackup());
}

TEST_F(AtModuleTest, SimLockSetChecksThePlmnListBeforeSending) {
  std::string state;
  // An empty list and a list with a 4-digit entry are both refused before anything is sent, each
  // with its own log line.
  EXPECT_FALSE(caller.At().AT_SimLock(AT_LOCK_SET, "12345678", {}, state));
  EXPECT_FALSE(caller.At().AT_SimLock(AT_LOCK_SET, "12345678", {"00101", "0010"}, state));
  EXPECT_EQ(log.Count("no plmn"), 1);
  EXPECT_EQ(log.Count("The length of plmn is error"), 1);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AtModuleTest, SimLockOperations) {
  // For a set, the first reply "1,1" gives kNextPass, so a second send follows and "0,1" gives
  // success.
  Script("AT^SIMLOCK=1,12345678,2,00101,00102", {"\r\n^SIMLOCK: 1,1,0\r\nOK\r\n", "\r\n^SIMLOCK: 0,1,0\r\nOK\r\n"});
  std::string state;
  EXPECT_TRUE(caller.At().AT_SimLock(AT_LOCK_SET, "12345678", {"00101", "00102"}, state));

  // The state returned starts at "SIMLOCK:" and drops the leading "\r\n^".
  Script("AT^SIMLOCK=2,12345678", {"\r\n^SIMLOCK: 0,1,2,00101,00102\r\n\r\nOK\r\n"});
  EXPECT_TRUE(caller.At().AT_SimLock(AT_LOCK_QUERY, "12345678", {}, state));
  EXPECT_EQ(state, "SIMLOCK: 0,1,2,00101,00102\r\n\r\nOK\r\n");

  // Unlock on "1,1" fails without a second pass (one send); the next call takes the second reply,
  // "1,0", and succeeds.
  Script("AT^SIMLOCK=0,12345678", {"\r\n^SIMLOCK: 1,1,0\r\nOK\r\n", "\r\n^SIMLOCK: 1,0,0\r\nOK\r\n"});
  const std::size_t before = Sent().size();
  EXPECT_FALSE(caller.At().AT_SimLock(AT_LOCK_UNLOCK, "12345678", {}, state));  // no second pass
  EXPECT_EQ(Sent().size(), before + 1);
  EXPECT_TRUE(caller.At().AT_SimLock(AT_LOCK_UNLOCK, "12345678", {}, state));
}

TEST_F(AtModuleTest, PinLockOperations) {
  std::string state;
  Script("AT^PINLOCK=0,12345678", {"\r\n^PINLOCK: 1,0,3\r\nOK\r\n"});
  // This call takes the reply "1,0,3" and succeeds; the second script is then read at turn 1,
  // clamped to its only reply "0,1,3", and the unlock fails.
  EXPECT_TRUE(caller.At().AT_PinLock(AT_LOCK_UNLOCK, "12345678", 0, 0, "", state));
  Script("AT^PINLOCK=0,12345678", {"\r\n^PINLOCK: 0,1,3\r\nOK\r\n"});
  EXPECT_FALSE(caller.At().AT_PinLock(AT_LOCK_UNLOCK, "12345678", 0, 0, "", state));

  Script("AT^PINLOCK=1,12345678,3,2,5,1234", {"\r\n^PINLOCK: 0,1,3\r\nOK\r\n"});
  EXPECT_TRUE(caller.At().AT_PinLock(AT_LOCK_SET, "12345678", 2, 5, "1234", state));

  // The query's first reply "1,1" asks for another pass; the second, "0,1,...", succeeds and its
  // text from "PINLOCK:" becomes the state.
  Script("AT^PINLOCK=2,12345678", {"\r\n^PINLOCK: 1,1,3\r\nOK\r\n", "\r\n^PINLOCK: 0,1,3,3,2,5,0\r\nOK\r\n"});
  EXPECT_TRUE(caller.At().AT_PinLock(AT_LOCK_QUERY, "12345678", 0, 0, "", state));
  EXPECT_EQ(state, "PINLOCK: 0,1,3,3,2,5,0\r\nOK\r\n");
}

// Each oversized command is refused whole before sending and logs its length against its buffer.
// For the SIM lock, "AT^SIMLOCK=1,12345678,200," is 26 bytes, plus 200 x 7 digits, 199 commas and
// "\r", which makes 1626.
TEST_F(AtModuleTest, CommandsThatDoNotFitAreRefusedWhole) {
  std::string state;
  EXPECT_FALSE(caller.At().AT_PinLock(AT_LOCK_SET, "12345678", 1, 2, std::string(120, '9'), state));
  std::vector<std::string> many(200, "0010123");  // 200 x 8 bytes > 1023
  EXPECT_FALSE(caller.At().AT_SimLock(AT_LOCK_SET, "12345678", many, state));
  EmergencyNumberEntry entry{1, 1, std::string(1100, '1'), 1, 0, "460"};
  EXPECT_FALSE(caller.At().AT_WriteEmergencyNumber(entry));
  EXPECT_FALSE(caller.At().AT_SetImei(std::string(200, '3'), 0));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "AT_PinLock: command of 149 bytes does not fit its 128-byte buffer",
                "AT_SimLock: command of 1626 bytes does not fit its 1024-byte buffer",
                "AT_WriteEmergencyNumber: command of 1122 bytes does not fit its 1024-byte buffer",
                "AT_SetImei: command of 218 bytes does not fit its 128-byte buffer"}));
}

// Each write is one send and the read-back one more, three in all; the NVM command quotes the
// number, while the EMNC reply shows it unquoted.
TEST_F(AtModuleTest, EmergencyNumbersWrittenAndReadBack) {
  const std::vector<EmergencyNumberEntry> entries = {{1, 2, "*99#", 1, 0, "460"},
                                                     {2, 2, "112", 16, 1, "460"}};
  Script("AT^NVM=1,2,\"*99#\",1,0,460", {"\r\nOK\r\n"});
  Script("AT^NVM=2,2,\"112\",16,1,460", {"\r\nOK\r\n"});
  Script("AT^EMNC?", {"\r\n^EMNC: 1,2,*99#,1,0,460\r\n^EMNC: 2,2,112,16,1,460\r\n\r\nOK\r\n"});
  for (const EmergencyNumberEntry& entry : entries) EXPECT_TRUE(caller.At().AT_WriteEmergencyNumber(entry));
  EXPECT_TRUE(caller.At().AT_CheckEmergencyNumbers(entries));
  EXPECT_EQ(Sent().size(), 3u);
}

}  // namespace
}  // namespace zel
