// The AT-command layer: text rules, and the AT_* operations (one exchange per
// pass through ExecuteAtCommand, values read from the reply).
#include "protocol/at/at_commands.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "match/response_matcher.h"
#include "platform/text_format.h"

namespace zel {
namespace {

// Casts through unsigned char because toupper on a negative char is undefined; letters change as
// the C locale defines, and other bytes stay as they are.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return Upper(a) == Upper(b);
}

// Exchange patterns and time-outs of the operations (protocol ms).
constexpr std::uint32_t NV_BACKUP_TIMEOUT_MS = 5000;
// IMEI, board serial and lock exchanges get 7000 ms; the plain serial and version queries get 2000
// ms.
constexpr std::uint32_t IMEI_TIMEOUT_MS = 7000;
constexpr std::uint32_t SN_TIMEOUT_MS = 2000;
constexpr std::uint32_t BOARD_SN_TIMEOUT_MS = 7000;
constexpr std::uint32_t VERSION_TIMEOUT_MS = 2000;
constexpr std::uint32_t SIM_STATE_TIMEOUT_MS = 7000;
constexpr std::uint32_t DATA_LOCK_TIMEOUT_MS = 7000;
constexpr std::uint32_t LOCK_TIMEOUT_MS = 7000;
constexpr std::uint32_t EMERGENCY_WRITE_TIMEOUT_MS = 3000;
constexpr std::uint32_t EMERGENCY_CHECK_TIMEOUT_MS = 4000;

}  // namespace

// --- Text rules ---------------------------------------------------------------

std::optional<std::string> FormatAtCommand(std::size_t bufferSize, const char* format, ...) {
  // Refuses text of bufferSize characters or more, leaving room for the terminator. With
  // bufferSize 64, a 63-character command passes and a 64-character one gives nullopt.
  va_list args;
  va_start(args, format);
  std::string text = FormatTextV(format, args);
  va_end(args);
  if (text.size() >= bufferSize) return std::nullopt;
  return text;
}

// Upper-cases the value and escapes regex metacharacters, so the value is matched literally inside
// a reply pattern.
std::string AtPatternValue(std::string_view value) { return RegexEscape(Upper(value)); }

// Imei 35123 with flag 4 gives PHYNUM=IMEI,35123,1\s*OK. Any non-zero flag becomes 1, as in the
// command AT_SetImei builds.
std::string BuildSetImeiPattern(std::string_view imei, int rewriteFlag) {
  return "PHYNUM=IMEI," + AtPatternValue(imei) + "," + (rewriteFlag != 0 ? "1" : "0") + "\\s*OK";
}

std::string BuildDataLockPattern(std::string_view code) {
  return "DATALOCK=" + AtPatternValue(code) + "\\s*OK";
}

// Adds one ^EMNC line per entry in vector order, with the caret escaped and trailing white space
// allowed, then OK. The entry {1, 2, "112", 0, 1, "460"} adds \^EMNC: 1,2,112,0,1,460\s*, and an
// empty vector gives just OK.
std::string BuildEmergencyCheckPattern(const std::vector<EmergencyNumberEntry>& entries) {
  std::string pattern;
  for (const EmergencyNumberEntry& e : entries) {
    pattern += "\\^EMNC: " + std::to_string(e.index) + "," + std::to_string(e.total) + "," +
               AtPatternValue(e.number) + "," + std::to_string(e.category) + "," +
               std::to_string(e.simPresent) + "," + AtPatternValue(e.mcc) + "\\s*";
  }
  return pattern + "OK";
}

// Emptiness is checked first, so an empty list reports kEmpty, not kBadLength. A single plmn
// outside the length range fails the whole list.
PlmnListStatus CheckPlmnList(const std::vector<std::string>& plmns) {
  if (plmns.empty()) return PlmnListStatus::kEmpty;
  for (const std::string& plmn : plmns)
    if (plmn.size() < AT_PLMN_MIN_LENGTH || plmn.size() > AT_PLMN_MAX_LENGTH)
      return PlmnListStatus::kBadLength;
  return PlmnListStatus::kOk;
}

// {"46000", "46001"} gives "46000,46001"; an empty list gives "".
std::string JoinPlmnList(const std::vector<std::string>& plmns) {
  std::string text;
  for (const std::string& plmn : plmns) text += plmn + ",";
  while (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

// The bound test keeps index p + key.size() + 2 inside the reply. "SIMLOCK: 1,0" has 12
// characters, so with p 0 index 11 is valid and the digits '1' and '0' are read. "SIMLOCK: 1," has
// only 11 characters and gives nullopt.
std::optional<LockState> FindLockState(std::string_view reply, std::string_view key) {
  const std::size_t p = reply.find(key);
  // Digits at p + 9 and p + 11 (the key is 9 characters: "SIMLOCK: ").
  if (p == std::string_view::npos || p + key.size() + 2 >= reply.size()) return std::nullopt;
  return LockState{p, reply[p + key.size()], reply[p + key.size() + 2]};
}

// For any operation other than unlock, a first digit of 0 is success and anything else asks for
// another pass. An unlock either succeeds or fails at once.
LockVerdict JudgeSimLock(int operation, const LockState& state) {
  if (operation == AT_LOCK_UNLOCK) {
    // Unlocked already (0), or locked with the lock now opened (1,0).
    if (state.first == '0' || (state.first == '1' && state.second == '0'))
      return LockVerdict::kSuccess;
    return LockVerdict::kFail;
  }
  return state.first == '0' ? LockVerdict::kSuccess : LockVerdict::kNextPass;
}

// An unlock is judged by the second digit alone; other operations follow the same first-digit rule
// as JudgeSimLock.
LockVerdict JudgePinLock(int operation, const LockState& state) {
  if (operation == AT_LOCK_UNLOCK)
    return state.second == '0' ? LockVerdict::kSuccess : LockVerdict::kFail;
  return state.first == '0' ? LockVerdict::kSuccess : LockVerdict::kNextPass;
}

// Removes every CR and LF, including ones inside the text, so a multi-line version value becomes a
// single line.
std::string StripLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// --- CAtCommands operations --------------------------------------------------------

bool CAtCommands::BuildAtCommand(const char* operation, std::size_t bufferSize,
                                 std::string& command, const char* format, ...) {
  va_list args;
  va_start(args, format);
  command = FormatTextV(format, args);
  va_end(args);
  // Uses the same length rule as FormatAtCommand: the command must be shorter than bufferSize.
  if (command.size() < bufferSize) return true;
  // Sent whole or not at all: a cut command could set a wrong lock or number.
  LogLine(Log(), "%s: command of %zu bytes does not fit its %zu-byte buffer", operation, command.size(),
          bufferSize);
  command.clear();
  return false;
}

// Each pass sends the command and waits for pattern; a failed exchange goes straight to the next
// pass. Without a judge, the first matched reply is success. A judge that returns false asks for
// another pass, and one that returns true ends the loop with its ok. When all passes are spent,
// the result is false.
bool CAtCommands::RunAtPasses(int passes, const std::string& command, std::string_view pattern,
                              std::uint32_t timeoutMs,
                              const std::function<bool(const std::string& reply, bool& ok)>& judge) {
  for (int pass = 0; pass < passes; ++pass) {
    std::string reply;
    if (!m_Exchange.ExecuteAtCommand(command, reply, pattern, timeoutMs)) continue;
    bool ok = true;
    if (!judge || judge(reply, ok)) return ok;
  }
  return false;
}

bool CAtCommands::AT_NvBackup() {
  return RunAtPasses(1, "AT^NVBACKUP\r", at_pattern::NV_BACKUP, NV_BACKUP_TIMEOUT_MS, nullptr);
}

// Three passes. A reply that ends in OK but holds no IMEI value counts as a failed pass, and imei
// is set only on a match.
bool CAtCommands::AT_QueryImei(std::string& imei) {
  static const CRegex kImei(at_pattern::IMEI_VALUE);
  return RunAtPasses(3, "AT^PHYNUM?\r", at_pattern::OK, IMEI_TIMEOUT_MS,
                     [&](const std::string& reply, bool& ok) {
                       const MatchResult m = kImei.Search(reply);
                       if (!m.IsMatched()) return false;  // next pass
                       imei = m.Group(reply, 1);
                       return ok = true;
                     });
}

bool CAtCommands::AT_SetImei(const std::string& imei, int rewriteFlag) {
  // Normalised once, so the command sent and the pattern expected carry the same flag.
  const int flag = rewriteFlag != 0 ? 1 : 0;
  std::string command;
  if (!BuildAtCommand("AT_SetImei", AT_COMMAND_BUFFER, command, "AT^PHYNUM=IMEI,%s,%d\r",
                      imei.c_str(), flag))
    return false;
  return RunAtPasses(1, command, BuildSetImeiPattern(imei, flag), IMEI_TIMEOUT_MS, nullptr);
}

bool CAtCommands::QuerySerialNumber(const char* command, std::uint32_t timeoutMs,
                                    const char* lengthLine, std::string& serial) {
  // The serial must have 16 characters, else the pass is repeated.
  static const CRegex kSn(at_pattern::SN);
  // The SN pattern both ends the exchange and extracts the value. A wrong length also logs
  // lengthLine, and serial keeps the last value extracted even when the call returns false.
  return RunAtPasses(2, command, at_pattern::SN, timeoutMs,
                     [&](const std::string& reply, bool& ok) {
                       serial = kSn.Search(reply).Group(reply, 1);
                       ok = serial.size() == AT_SN_LENGTH;
                       if (!ok) LogLine(Log(), "%s", lengthLine);
                       return ok;
                     });
}

bool CAtCommands::AT_QuerySn(std::string& serial) {
  return QuerySerialNumber("AT^SN\r", SN_TIMEOUT_MS, "The length of SN is not 16 bit", serial);
}

bool CAtCommands::AT_QueryBoardSn(std::string& boardSerial) {
  return QuerySerialNumber("AT^BSN?\r", BOARD_SN_TIMEOUT_MS, "The length of BSN is not 16 bit",
                           boardSerial);
}

bool CAtCommands::AT_QueryVersion(std::string& version) {
  static const CRegex kVersion(at_pattern::VERSION_VALUE);
  // Waits for OK, then needs VERSION_VALUE to match; the captured text is flattened by
  // StripLineBreaks.
  return RunAtPasses(2, "AT+CGMR\r\n", at_pattern::OK, VERSION_TIMEOUT_MS,
                     [&](const std::string& reply, bool& ok) {
                       const MatchResult m = kVersion.Search(reply);
                       if (!m.IsMatched()) return false;
                       version = StripLineBreaks(m.Group(reply, 1));
                       return ok = true;
                     });
}

bool CAtCommands::AT_CheckSimState(int expectedState) {
  static const CRegex kState(at_pattern::SIM_STATE);
  // Only the low byte is compared, so expectedState 257 expects "1". A mismatch retries, and two
  // mismatches return false.
  const std::string expected = std::to_string(expectedState & 0xFF);
  return RunAtPasses(2, "AT^RSIM?\r", at_pattern::SIM_STATE, SIM_STATE_TIMEOUT_MS,
                     [&](const std::string& reply, bool& ok) {
                       return ok = EqualsIgnoringCase(kState.Search(reply).Group(reply, 1),
                                                      expected);
                     });
}

bool CAtCommands::AT_SetDataLock(const std::string& code) {
  // Checked before any exchange, so a code of the wrong length never reaches the terminal.
  if (code.size() != AT_DATA_LOCK_LENGTH) {
    LogLine(Log(), "The length of Data lock is not 8 bit");
    return false;
  }
  std::string command;
  if (!BuildAtCommand("AT_SetDataLock", AT_COMMAND_BUFFER, command, "AT^DATALOCK=%s\r",
                      code.c_str()))
    return false;
  return RunAtPasses(1, command, BuildDataLockPattern(code), DATA_LOCK_TIMEOUT_MS, nullptr);
}

namespace {

// One lock exchange's judge: reads the state digits, keeps the state text of
// a query, and turns the verdict into stop/ok.
auto LockJudge(std::string_view key, int operation, LockVerdict (*rule)(int, const LockState&),
               std::string& state) {
  // kNextPass makes RunAtPasses try again; any other verdict ends the loop. state is written only
  // for a successful query, and it keeps the reply from the key onward.
  return [key, operation, rule, &state](const std::string& reply, bool& ok) {
    const std::optional<LockState> digits = FindLockState(reply, key);
    // No state in the reply fails at once, like a refused unlock.
    const LockVerdict verdict = digits ? rule(operation, *digits) : LockVerdict::kFail;
    if (verdict == LockVerdict::kNextPass) return false;
    ok = verdict == LockVerdict::kSuccess;
    if (ok && operation == AT_LOCK_QUERY) state = reply.substr(digits->offset);
    return true;
  };
}

}  // namespace

bool CAtCommands::AT_SimLock(int operation, const std::string& code,
                             const std::vector<std::string>& plmns, std::string& state) {
  std::string command;
  // Set and unlock both wait for SIMLOCK_SET; only a query switches to SIMLOCK_QUERY.
  const char* pattern = at_pattern::SIMLOCK_SET;
  if (operation == AT_LOCK_SET) {
    switch (CheckPlmnList(plmns)) {
      case PlmnListStatus::kEmpty:
        LogLine(Log(), "no plmn");
        return false;
      case PlmnListStatus::kBadLength:
        LogLine(Log(), "The length of plmn is error");
        return false;
      case PlmnListStatus::kOk:
        break;
    }
    // Code 1234 with plmns {"46000", "46001"} gives AT^SIMLOCK=n,1234,2,46000,46001\r, where n is
    // the operation's number. The long buffer is used because the plmn list can be long.
    if (!BuildAtCommand("AT_SimLock", AT_LONG_COMMAND_BUFFER, command, "AT^SIMLOCK=%d,%s,%d,%s\r",
                        operation, code.c_str(), static_cast<int>(plmns.size()),
                        JoinPlmnList(plmns).c_str()))
      return false;
  } else if (operation == AT_LOCK_UNLOCK || operation == AT_LOCK_QUERY) {
    if (!BuildAtCommand("AT_SimLock", AT_LONG_COMMAND_BUFFER, command, "AT^SIMLOCK=%d,%s\r",
                        operation, code.c_str()))
      return false;
    if (operation == AT_LOCK_QUERY) pattern = at_pattern::SIMLOCK_QUERY;
  } else {
    LogLine(Log(), "AT_SimLock: unknown operation %d", operation);
    return false;
  }
  return RunAtPasses(2, command, pattern, LOCK_TIMEOUT_MS,
                     LockJudge(SIMLOCK_KEY, operation, &JudgeSimLock, state));
}

bool CAtCommands::AT_PinLock(int operation, const std::string& code, int first, int second,
                             const std::string& text, std::string& state) {
  std::string command;
  const char* pattern = at_pattern::PINLOCK_SET;
  if (operation == AT_LOCK_SET) {
    // The 3 between code and first is sent as a fixed value in every set command.
    if (!BuildAtCommand("AT_PinLock", AT_COMMAND_BUFFER, command, "AT^PINLOCK=%d,%s,3,%d,%d,%s\r",
                        operation, code.c_str(), first, second, text.c_str()))
      return false;
  } else if (operation == AT_LOCK_UNLOCK || operation == AT_LOCK_QUERY) {
    if (!BuildAtCommand("AT_PinLock", AT_COMMAND_BUFFER, command, "AT^PINLOCK=%d,%s\r", operation,
                        code.c_str()))
      return false;
    if (operation == AT_LOCK_QUERY) pattern = at_pattern::PINLOCK_QUERY;
  } else {
    LogLine(Log(), "AT_PinLock: unknown operation %d", operation);
    return false;
  }
  return RunAtPasses(2, command, pattern, LOCK_TIMEOUT_MS,
                     LockJudge(PINLOCK_KEY, operation, &JudgePinLock, state));
}

bool CAtCommands::AT_WriteEmergencyNumber(const EmergencyNumberEntry& entry) {
  std::string command;
  // The number is sent in quotes and the mcc without them, so {1, 2, "112", 0, 1, "460"} gives
  // AT^NVM=1,2,"112",0,1,460\r.
  if (!BuildAtCommand("AT_WriteEmergencyNumber", AT_LONG_COMMAND_BUFFER, command,
                      "AT^NVM=%d,%d,\"%s\",%d,%d,%s\r", entry.index, entry.total,
                      entry.number.c_str(), entry.category, entry.simPresent, entry.mcc.c_str()))
    return false;
  return RunAtPasses(2, command, at_pattern::OK, EMERGENCY_WRITE_TIMEOUT_MS, nullptr);
}

bool CAtCommands::AT_CheckEmergencyNumbers(const std::vector<EmergencyNumberEntry>& entries) {
  // A single query reply must list every entry in order for the pattern to match; the check gets
  // two passes.
  return RunAtPasses(2, "AT^EMNC?\r", BuildEmergencyCheckPattern(entries),
                     EMERGENCY_CHECK_TIMEOUT_MS, nullptr);
}

}  // namespace zel
