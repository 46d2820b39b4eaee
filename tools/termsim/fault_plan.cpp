/*
 * Turns --fault option text into FaultSpec rules and, during a run, answers which rule applies to
 * a terminal. One table of kinds drives both parsing (the name, the parameter form accepted and
 * the default number) and the help text. Parse splits KIND[:T][:PARAM] at colons and fills a
 * FaultSpec, which the caller then hands to Add. Find, Roll, SlowMs and DropsControl read the
 * stored rules in the order they were added. Roll is the only member that draws from the
 * generator, so for a given seed the order of Roll calls decides which draws fire.
 */
#include "fault_plan.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zel::termsim {

namespace {

// How the third colon-separated part of a fault is read: not allowed, a probability, an unsigned
// number, a CODE or 'none', or free text kept as a prefix.
enum class ParamKind { kNone, kRate, kNumber, kResult, kText };

// A table row. defaultNumber fills FaultSpec::number before any parameter is parsed, so a kind
// written without its parameter still gets its default, for example 1000 ms for slow.
struct KindInfo {
  FaultKind kind;
  const char* name;
  ParamKind param;
  std::uint32_t defaultNumber;
  const char* help;
};

// One row per kind: the option text, its parameter and what the client sees.
constexpr KindInfo kKinds[] = {
    {FaultKind::kNak, "nak", ParamKind::kRate, 0,
     "nak[:T][:RATE]         downloader commands get a negative acknowledgement (03 00 01)\n"
     "                       with probability RATE (default 1); always: download fails, 129"},
    {FaultKind::kLose, "lose", ParamKind::kRate, 0,
     "lose[:T][:RATE]        downloader replies are not sent (probability RATE, default 1);\n"
     "                       the client times out and retries; always: 129"},
    {FaultKind::kFcs, "fcs", ParamKind::kRate, 0,
     "fcs[:T][:RATE]         framed replies (TCP and UDP) carry a corrupted FCS (probability\n"
     "                       RATE, default 1); the client drops them as if lost"},
    {FaultKind::kSlow, "slow", ParamKind::kNumber, 1000,
     "slow[:T][:MS]          every reply is sent MS ms late (default 1000, scaled)"},
    {FaultKind::kResult, "result", ParamKind::kResult, 1,
     "result[:T][:CODE|none] the router answers an image with CODE instead of 4 (default 1):\n"
     "                       122; 'none' sends no result packet: 123"},
    {FaultKind::kSwitchStuck, "switch-stuck", ParamKind::kNone, 0,
     "switch-stuck[:T]       the downloader switch is acknowledged but the wireless module\n"
     "                       stays in normal mode: 251"},
    {FaultKind::kNvBackupFail, "nvbackup-fail", ParamKind::kNone, 0,
     "nvbackup-fail[:T]      AT^NVBACKUP is answered with ERROR: 125"},
    {FaultKind::kResetFail, "reset-fail", ParamKind::kNone, 0,
     "reset-fail[:T]         DIAG_Reset gets a negative acknowledgement: 130"},
    {FaultKind::kUdpDrop, "udp-drop", ParamKind::kNumber, 0,
     "udp-drop[:T][:TYPE]    control messages of TYPE (default: all) get no reply:\n"
     "                       3 restore address: 115, 6 NVRAM erase: 133, 31 switch: 250,\n"
     "                       32 mode query: 251, 1 search / 2 set address: not found"},
    {FaultKind::kRefuse, "refuse", ParamKind::kNumber, 0,
     "refuse[:T][:N]         TCP connections are refused after the first N (default 0): 119"},
    {FaultKind::kReset, "reset", ParamKind::kNumber, 0,
     "reset[:T][:BYTES]      each TCP connection is reset once it has received BYTES bytes\n"
     "                       (default 0: at once). Within a router image: 121; with\n"
     "                       reset:T:0 and refuse:T:1 the begin packet cannot be sent: 120;\n"
     "                       within a wireless download: 129"},
    {FaultKind::kShellLatePrompt, "shell-late-prompt", ParamKind::kNumber, 2000,
     "shell-late-prompt[:T][:MS]\n"
     "                       the shell's login prompt comes no earlier than MS ms (default\n"
     "                       2000, scaled) after the terminal's first Telnet connection:\n"
     "                       the login needs more attempts; beyond the 60 s budget: 171"},
    {FaultKind::kShellSlow, "shell-slow", ParamKind::kNumber, 1000,
     "shell-slow[:T][:MS]    every shell answer (prompts too) MS ms late (default 1000,\n"
     "                       scaled); beyond a 20 s answer time-out: 171 at the login, 218\n"
     "                       for a command"},
    {FaultKind::kShellSplit, "shell-split", ParamKind::kNumber, 1500,
     "shell-split[:T][:MS]   every answer to a line (the password prompt included) in two\n"
     "                       parts MS ms apart (default 1500, scaled), cut inside its first\n"
     "                       word: the client joins them and succeeds"},
    {FaultKind::kShellWrong, "shell-wrong", ParamKind::kText, 0,
     "shell-wrong[:T][:PREFIX]\n"
     "                       commands starting with PREFIX (default: all) get a wrong\n"
     "                       answer: values in lower case or with a digit changed,\n"
     "                       \"failure\" for \"success\": read-backs fail, 218 (254, 196\n"
     "                       for the boot and restore commands)"},
    {FaultKind::kShellDrop, "shell-drop", ParamKind::kNumber, 3,
     "shell-drop[:T][:N]     the shell drops the connection when its Nth line arrives (1 =\n"
     "                       the user name, 2 = the password; default 3; 0: at once), on\n"
     "                       every connection: within the login 171, after it 218"},
    {FaultKind::kShellEchoPassword, "shell-echo-password", ParamKind::kNone, 0,
     "shell-echo-password[:T]\n"
     "                       the shell echoes the password as it echoes commands: the\n"
     "                       login succeeds; the client's logs must not show it"},
};

// Linear search by exact, case-sensitive name. It returns null for an unknown kind, which Parse
// reports as an error.
const KindInfo* FindKind(const std::string& name) {
  for (const auto& info : kKinds) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// Accepts only plain decimal digits, at most 10 of them, so signs, blanks and hex prefixes that
// strtoull would take are refused. Ten digits can still exceed 32 bits (9999999999), hence the
// range check after the conversion. On failure `out` is left untouched.
bool ParseUnsigned(const std::string& text, std::uint32_t& out) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  if (value > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

// Reverse lookup for logs; it returns '?' for a kind with no table row.
const char* FaultKindName(FaultKind kind) {
  for (const auto& info : kKinds) {
    if (info.kind == kind) return info.name;
  }
  return "?";
}

// Splitting keeps empty parts: "nak::0.5" gives {"nak", "", "0.5"}, and the empty terminal means
// every terminal, as '*' and 'all' do. A trailing colon, as in "slow:1:", leaves an empty third
// part, which kRate, kNumber and kResult refuse but kText takes as the empty prefix. `out` is
// written only on success.
bool CFaultPlan::Parse(const std::string& text, FaultSpec& out, std::string& error) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // With more than two colons the parts cannot be assigned to a terminal and a parameter, so the
  // whole text is refused.
  if (parts.size() > 3) {
    error = "fault \"" + text + "\": expected KIND[:TERMINAL][:PARAM]";
    return false;
  }
  const KindInfo* info = FindKind(parts[0]);
  if (info == nullptr) {
    error = "unknown fault kind \"" + parts[0] + "\" (see --help)";
    return false;
  }
  // terminal keeps the FaultSpec default of -1 (every terminal) unless an index is given, and rate
  // keeps 1.0 unless a rate is given.
  FaultSpec rule;
  rule.kind = info->kind;
  rule.text = text;
  rule.number = info->defaultNumber;
  if (parts.size() >= 2 && !parts[1].empty() && parts[1] != "*" && parts[1] != "all") {
    std::uint32_t terminal = 0;
    // Indexes are capped at 65535, so the cast to int below is always in range.
    if (!ParseUnsigned(parts[1], terminal) || terminal > 65535) {
      error = "fault \"" + text + "\": terminal must be an index or '*'";
      return false;
    }
    rule.terminal = static_cast<int>(terminal);
  }
  if (parts.size() == 3) {
    const std::string& param = parts[2];
    switch (info->param) {
      case ParamKind::kNone:
        error = "fault \"" + text + "\": " + info->name + " takes no parameter";
        return false;
      case ParamKind::kRate: {
        char* end = nullptr;
        // errno is cleared first so that an ERANGE from this call is not confused with an older
        // one. The end pointer must reach the end of the text, so "0.5x" fails, and NaN and
        // infinity are excluded before the 0..1 check.
        errno = 0;
        const double rate = std::strtod(param.c_str(), &end);
        if (param.empty() || end != param.c_str() + param.size() || errno != 0 ||
            !std::isfinite(rate) || rate < 0 || rate > 1) {
          error = "fault \"" + text + "\": RATE must be a number from 0 to 1";
          return false;
        }
        rule.rate = rate;
        break;
      }
      case ParamKind::kNumber:
        if (!ParseUnsigned(param, rule.number)) {
          error = "fault \"" + text + "\": parameter must be a whole number";
          return false;
        }
        // DropsControl compares this number with an 8-bit type, so a value above 255 could never
        // match.
        if (info->kind == FaultKind::kUdpDrop && rule.number > 255) {
          error = "fault \"" + text + "\": TYPE must be 0..255";
          return false;
        }
        break;
      case ParamKind::kText:
        rule.prefix = param;
        break;
      // 'none' sets the flag and leaves number at its default of 1. A numeric CODE replaces the
      // number and leaves none false.
      case ParamKind::kResult:
        if (param == "none") {
          rule.none = true;
        } else if (!ParseUnsigned(param, rule.number)) {
          error = "fault \"" + text + "\": CODE must be a whole number or 'none'";
          return false;
        }
        break;
    }
  }
  out = rule;
  return true;
}

std::string CFaultPlan::HelpText() {
  std::string text =
      "Fault kinds (--fault KIND[:T][:PARAM], repeatable; T = terminal index from 0 or '*';\n"
      "the number after each kind is the client result it provokes):\n";
  for (const auto& info : kKinds) {
    // Every line of an entry is indented alike.
    std::string entry = std::string("  ") + info.help;
    // After each insert at `at + 1`, the newline just found stays at `at`. Searching from `at + 3`
    // skips that newline and the two added blanks, so each continuation line is indented exactly
    // once.
    for (std::size_t at = entry.find('\n'); at != std::string::npos; at = entry.find('\n', at + 3)) {
      entry.insert(at + 1, "  ");
    }
    text += entry + "\n";
  }
  return text;
}

// A rule for exactly this terminal wins over a rule for all terminals, whatever the order they
// were added in. Among several candidates of the same sort, the first one added is kept.
const FaultSpec* CFaultPlan::Find(FaultKind kind, int terminal) const {
  const FaultSpec* forAll = nullptr;
  for (const auto& rule : m_specs) {
    if (rule.kind != kind) continue;
    if (rule.terminal == terminal) return &rule;
    if (rule.terminal < 0 && forAll == nullptr) forAll = &rule;
  }
  return forAll;
}

// A rate at or above 1, or at or below 0, decides without touching the generator, so only
// fractional rates consume draws. With rate 0.25, a draw of 0.2 fires and a draw of 0.3 does not.
bool CFaultPlan::Roll(FaultKind kind, int terminal) {
  const FaultSpec* rule = Find(kind, terminal);
  if (rule == nullptr) return false;
  if (rule->rate >= 1.0) return true;
  if (rule->rate <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng) < rule->rate;
}

// Only the winning rule's number is used, so a per-terminal slow rule replaces a rule for all
// terminals rather than adding to it.
std::uint32_t CFaultPlan::SlowMs(int terminal) const {
  const FaultSpec* rule = Find(FaultKind::kSlow, terminal);
  return rule != nullptr ? rule->number : 0;
}

// Unlike Find, this skips only rules for other terminals. Rules for this terminal and rules for
// all terminals are both considered.
bool CFaultPlan::DropsControl(int terminal, std::uint8_t type) const {
  // Several types may be dropped at once, so every matching rule counts.
  for (const auto& rule : m_specs) {
    if (rule.kind != FaultKind::kUdpDrop) continue;
    if (rule.terminal >= 0 && rule.terminal != terminal) continue;
    // Number 0 matches every type, so udp-drop without a parameter leaves all control messages
    // unanswered.
    if (rule.number == 0 || rule.number == type) return true;
  }
  return false;
}

}  // namespace zel::termsim
