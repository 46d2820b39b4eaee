/*
 * Interprets one AT command line for a simulated terminal and builds the module's answer.
 * HandleAtCommand upper-cases the line only to match the command name. Arguments are split from
 * the line as received, so lock codes and texts keep their case. Each command reads or changes
 * fields of the CSimTerminal and reports changes through ctx.Event, and the lock and emergency
 * helpers return the whole answer, including the closing OK or ERROR.
 */
#include "at_responder.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace zel::termsim {

namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits on every comma with no regard for quotes and keeps empty fields, so the result always has
// at least one element: "" gives [""], and "1,,2" gives ["1", "", "2"].
std::vector<std::string> SplitArgs(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

bool IsDigits(const std::string& text, std::size_t minLen, std::size_t maxLen) {
  return text.size() >= minLen && text.size() <= maxLen &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A small decimal number (at most 6 digits), or -1.
int SmallNumber(const std::string& text) {
  // Six digits at most keep std::stoi inside int range; leading zeros are accepted, so "007" gives
  // 7, while a sign or space gives -1.
  if (!IsDigits(text, 1, 6)) return -1;
  return std::stoi(text);
}

// A lock code is 1 to 32 ASCII letters or digits, and it is compared with the stored code
// case-sensitively.
bool IsLockCode(const std::string& code) {
  return !code.empty() && code.size() <= 32 &&
         std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string Info(const std::string& line) { return "\r\n" + line + "\r\n" + kOk; }

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

// An empty IMEI or the all-zero 15-digit one counts as not yet written, which lets ^PHYNUM store a
// first IMEI without the data lock.
bool ImeiActive(const std::string& imei) { return !imei.empty() && imei != "000000000000000"; }

// AT^SIMLOCK=op,code[,count,plmn,...]. Answer "^SIMLOCK: <failed>,<locked>,<n>[,plmns]".
std::string SimLockCommand(CSimContext& ctx, CSimTerminal& t, const std::vector<std::string>& args) {
  SimLock& lock = t.simLock;
  // A malformed operation becomes -1, which matches no branch below and ends in ERROR.
  const int op = SmallNumber(args[0]);
  if (args.size() < 2 || !IsLockCode(args[1])) return kError;
  const std::string& code = args[1];
  // Every wrong code costs one try and answers failed=1, locked=1 with the tries left; the count
  // stops at 0.
  auto wrongCode = [&] {
    if (lock.triesLeft > 0) --lock.triesLeft;
    return Info("^SIMLOCK: 1,1," + std::to_string(lock.triesLeft));
  };
  if (op == 0 && args.size() == 2) {
    if (!lock.enabled) return Info("^SIMLOCK: 0,0,0");
    if (code != lock.code) return wrongCode();
    // Unlocking replaces the whole SimLock with a default-constructed one, dropping its code and
    // PLMN list.
    lock = SimLock{};
    ctx.Event(t, "sim_lock", {{"operation", "unlock"}}, "SIM lock removed");
    return Info("^SIMLOCK: 0,0,0");
  }
  // Example: AT^SIMLOCK=1,Ab12,2,26201,26202 gives count 2 and two 5-digit PLMNs, stores code
  // Ab12, resets the tries to 10 and answers "^SIMLOCK: 0,1,2". Changing a lock that is already
  // set needs its current code, but a new lock accepts any code.
  if (op == 1 && args.size() >= 4) {
    const int count = SmallNumber(args[2]);
    std::vector<std::string> plmns(args.begin() + 3, args.end());
    if (count < 1 || static_cast<std::size_t>(count) != plmns.size()) return kError;
    for (const auto& plmn : plmns) {
      if (!IsDigits(plmn, 5, 7)) return kError;
    }
    if (lock.enabled && code != lock.code) return wrongCode();
    lock.enabled = true;
    lock.code = code;
    lock.plmns = plmns;
    lock.triesLeft = 10;
    ctx.Event(t, "sim_lock", {{"operation", "set"}, {"plmns", plmns}},
              "SIM lock set for " + Join(plmns));
    return Info("^SIMLOCK: 0,1," + std::to_string(count));
  }
  if (op == 2 && args.size() == 2) {
    if (!lock.enabled) return Info("^SIMLOCK: 0,0,0");
    if (code != lock.code) return wrongCode();
    return Info("^SIMLOCK: 0,1," + std::to_string(lock.plmns.size()) + "," + Join(lock.plmns));
  }
  return kError;
}

// AT^PINLOCK=op,code[,3,first,second,text]. Answer "^PINLOCK: <failed>,<locked>,<tries>[,...]".
std::string PinLockCommand(CSimContext& ctx, CSimTerminal& t, const std::vector<std::string>& args) {
  PinLock& lock = t.pinLock;
  const int op = SmallNumber(args[0]);
  if (args.size() < 2 || !IsLockCode(args[1])) return kError;
  const std::string& code = args[1];
  auto wrongCode = [&] {
    if (lock.triesLeft > 0) --lock.triesLeft;
    return Info("^PINLOCK: 1,1," + std::to_string(lock.triesLeft));
  };
  if (op == 0 && args.size() == 2) {
    if (!lock.enabled) return Info("^PINLOCK: 0,0,0");
    if (code != lock.code) return wrongCode();
    lock = PinLock{};
    ctx.Event(t, "pin_lock", {{"operation", "unlock"}}, "PIN lock removed");
    return Info("^PINLOCK: 0,0,0");
  }
  if (op == 1 && args.size() == 6) {
    const int first = SmallNumber(args[3]);
    const int second = SmallNumber(args[4]);
    // Setting needs exactly six fields, the literal "3" as the third, two small numbers and a text
    // of at most 32 bytes; the answer's third field is then the tries left, 10.
    if (args[2] != "3" || first < 0 || second < 0 || args[5].size() > 32) return kError;
    if (lock.enabled && code != lock.code) return wrongCode();
    lock.enabled = true;
    lock.code = code;
    lock.first = first;
    lock.second = second;
    lock.text = args[5];
    lock.triesLeft = 10;
    ctx.Event(t, "pin_lock", {{"operation", "set"}, {"first", first}, {"second", second}},
              "PIN lock set (" + std::to_string(first) + ", " + std::to_string(second) + ")");
    return Info("^PINLOCK: 0,1," + std::to_string(lock.triesLeft));
  }
  if (op == 2 && args.size() == 2) {
    if (!lock.enabled) return Info("^PINLOCK: 0,0,0");
    if (code != lock.code) return wrongCode();
    return Info("^PINLOCK: 0,1," + std::to_string(lock.triesLeft) + ",3," +
                std::to_string(lock.first) + "," + std::to_string(lock.second) + ",3");
  }
  return kError;
}

// AT^NVM=index,total,"number",category,simPresent,mcc
std::string EmergencyWrite(CSimContext& ctx, CSimTerminal& t, const std::vector<std::string>& args) {
  // Needs exactly six fields; since SplitArgs ignores quotes, a comma inside the quoted number
  // adds a field and the line fails here.
  if (args.size() != 6) return kError;
  EmergencyEntry entry;
  entry.index = SmallNumber(args[0]);
  entry.total = SmallNumber(args[1]);
  std::string number = args[2];
  // The number must arrive wrapped in double quotes, which are stripped before it is checked and
  // stored.
  if (number.size() < 2 || number.front() != '"' || number.back() != '"') return kError;
  number = number.substr(1, number.size() - 2);
  const bool numberOk = !number.empty() && number.size() <= 32 &&
                        std::all_of(number.begin(), number.end(), [](char c) {
                          return (c >= '0' && c <= '9') || c == '*' || c == '#';
                        });
  entry.number = number;
  entry.category = SmallNumber(args[3]);
  entry.simPresent = SmallNumber(args[4]);
  entry.mcc = args[5];
  // All fields are parsed first and checked together, and malformed numeric fields, which became
  // -1, fail these range tests. Example: index 3 with total 2 fails because index exceeds total.
  if (!numberOk || entry.index < 1 || entry.total < 1 || entry.index > entry.total ||
      entry.total > 64 || entry.category < 0 || (entry.simPresent != 0 && entry.simPresent != 1) ||
      !IsDigits(entry.mcc, 3, 3)) {
    return kError;
  }
  // Writing entry 1 starts a new list.
  if (entry.index == 1) t.emergency.clear();
  // Entries are keyed by index, so writing the same index again replaces it; total is not compared
  // with that of the entries already stored.
  t.emergency[entry.index] = entry;
  ctx.Event(t, "emergency_number",
            {{"index", entry.index}, {"total", entry.total}, {"number", entry.number}},
            "emergency number " + std::to_string(entry.index) + "/" + std::to_string(entry.total) +
                ": " + entry.number);
  return kOk;
}

std::string EmergencyRead(const CSimTerminal& t) {
  std::string text;
  for (const auto& [index, e] : t.emergency) {
    // Each entry becomes one ^EMNC line with its number unquoted; with no entries the answer is
    // just the closing OK.
    text += "\r\n^EMNC: " + std::to_string(e.index) + "," + std::to_string(e.total) + "," +
            e.number + "," + std::to_string(e.category) + "," + std::to_string(e.simPresent) + "," +
            e.mcc;
  }
  return text + "\r\n" + kOk;
}

}  // namespace

AtReply HandleAtCommand(CSimContext& ctx, CSimTerminal& t, const std::string& line) {
  AtReply reply;
  const std::string upper = Upper(line);
  // rfind at position 0 tests only for the prefix. A line that does not start with AT, in any
  // case, leaves answer false, so nothing is sent back.
  if (upper.rfind("AT", 0) != 0) return reply;  // not a command: the module ignores the line
  reply.answer = true;
  const std::string command = upper.substr(2);
  // The first '=' of the received line splits off the arguments; a query such as ^SN has none, so
  // args stays empty.
  const auto eq = line.find('=');
  const std::vector<std::string> args =
      eq == std::string::npos ? std::vector<std::string>{} : SplitArgs(line.substr(eq + 1));
  auto startsWith = [&](const char* prefix) { return command.rfind(prefix, 0) == 0; };

  if (command.empty()) {
    reply.text = kOk;
  } else if (command == "^SN") {
    reply.text = Info("^SN: " + t.mobileSn);
  } else if (command == "^BSN?") {
    reply.text = Info("^BSN: " + t.boardSn);
  } else if (command == "+CGMR") {
    reply.text = Info("+CGMR:" + t.wirelessVersion);
  } else if (command == "^PHYNUM?") {
    reply.text = Info("^PHYNUM:IMEI," + t.imei);
  } else if (startsWith("^PHYNUM=")) {
    // ^PHYNUM=IMEI,<15 digits>,<rewrite>: a unit with an active IMEI takes a new
    // one only as a rewrite, after the data lock was opened.
    const bool wellFormed = args.size() == 3 && Upper(args[0]) == "IMEI" && IsDigits(args[1], 15, 15) &&
                            (args[2] == "0" || args[2] == "1");
    const bool rewrite = wellFormed && args[2] == "1";
    const bool allowed = wellFormed && (rewrite ? t.dataLockOpen : !ImeiActive(t.imei));
    if (allowed) {
      const std::string previous = t.imei;
      t.imei = args[1];
      // A successful write closes the data lock again, so each opening allows one write.
      t.dataLockOpen = false;
      ctx.Event(t, "imei_write", {{"imei", t.imei}, {"previous", previous}, {"rewrite", rewrite}},
                "IMEI written: " + t.imei);
      reply.text = kOk;
    } else {
      reply.text = kError;
    }
  } else if (command == "^NVBACKUP") {
    // The device time is reported whether the backup succeeds or the injected fault makes it fail.
    reply.deviceMs = ctx.timings.nvBackupMs;
    if (ctx.faults.Find(FaultKind::kNvBackupFail, t.index) != nullptr) {
      ctx.Event(t, "fault", {{"fault", "nvbackup-fail"}}, "fault: NV backup fails");
      reply.text = kError;
    } else {
      ++t.nvBackups;
      ctx.Event(t, "nv_backup", nlohmann::json::object(), "NV backed up");
      reply.text = kOk;
    }
  } else if (command == "^RSIM?") {
    reply.text = Info("^RSIM:" + std::to_string(t.simState));
  } else if (startsWith("^DATALOCK=")) {
    // Any eight-character alphanumeric code opens the lock; it is not compared with a stored
    // value.
    const bool ok = args.size() == 1 && args[0].size() == 8 && IsLockCode(args[0]);
    if (ok) {
      t.dataLockOpen = true;
      ctx.Event(t, "data_lock", nlohmann::json::object(), "data lock opened");
    }
    reply.text = ok ? kOk : kError;
  } else if (startsWith("^SIMLOCK=") && !args.empty()) {
    reply.text = SimLockCommand(ctx, t, args);
  } else if (startsWith("^PINLOCK=") && !args.empty()) {
    reply.text = PinLockCommand(ctx, t, args);
  } else if (startsWith("^NVM=")) {
    reply.text = EmergencyWrite(ctx, t, args);
  } else if (command == "^EMNC?") {
    reply.text = EmergencyRead(t);
  } else {
    reply.text = kError;
  }
  return reply;
}

}  // namespace zel::termsim
