/*
 * Answers the router shell's command lines for one terminal and applies their effects to its
 * RouterShellState. HandleShellCommand first looks for a configured answer with the longest
 * matching prefix. Only when none matches does it run the built-in commands, and a shell-wrong
 * fault may then alter their replies. Configured answers change no state and are never altered by
 * that fault. ParseShellAnswer and ReadShellAnswers build the answer list, turning \r, \n and \t
 * in an answer into control characters.
 */
#include "router_shell.h"

#include <cctype>
#include <fstream>

namespace zel::termsim {

namespace {

// zelType values compared below. IsEzel treats every value other than 1 and 2 as eZEL.
constexpr int kZelEzel = 0;
constexpr int kZelAtp = 1;

// If the prefix is longer than the text, the clamped comparison fails, so it does not match. An
// empty prefix matches every line.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The words of a command line, split at blanks.
std::vector<std::string> Words(const std::string& line) {
  // Only spaces and tabs separate words. Runs of blanks produce no empty words, and a line of
  // blanks gives an empty list.
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

bool IsEzel(const CSimTerminal& t) { return t.shell.zelType != kZelAtp && t.shell.zelType != 2; }

// The MAC written through the shell becomes the control link's identity, for
// the variants whose client addresses the terminal by it afterwards.
// The three forms a MAC is written in: with '-' or ':' between the pairs, or
// 12 digits plain.
bool ParseShellMac(const std::string& text, MacAddress& mac) {
  // A plain "001122334455" is rebuilt as "00-11-22-33-44-55" and handed to ParseMac. Text of any
  // other length fails if ParseMac refuses it directly.
  if (ParseMac(text, mac)) return true;
  if (text.size() != 12) return false;
  std::string dashed;
  for (std::size_t i = 0; i < 12; i += 2) dashed += (i == 0 ? "" : "-") + text.substr(i, 2);
  return ParseMac(dashed, mac);
}

// The MAC written through the shell becomes the control link's identity, for
// the variants whose client addresses the terminal by it afterwards.
void AdoptMac(CSimContext& ctx, CSimTerminal& t, const std::string& text) {
  // Does nothing for eZEL (0), for text that is not a MAC, or when the MAC is unchanged, so the
  // event is logged only on a real change.
  MacAddress mac{};
  if (t.shell.zelType == kZelEzel || !ParseShellMac(text, mac) || mac == t.mac) return;
  const std::string before = FormatMac(t.mac);
  t.mac = mac;
  ctx.Event(t, "mac_changed", {{"from", before}, {"to", FormatMac(mac)}},
            "router MAC " + before + " -> " + FormatMac(mac));
}

std::string NotFound(const std::string& line) {
  // Names the first word of the line, or the whole line when it has no words.
  const std::vector<std::string> words = Words(line);
  return (words.empty() ? line : words[0]) + ": command not found";
}

// Only eZEL variants know factory. Every subcommand except on/off needs both test mode and factory
// mode. set and mac only stage values in pending; commit copies them into factory, adopts a staged
// il0macaddr as the link MAC and clears pending. get reads committed values only.
ShellReply Factory(CSimContext& ctx, CSimTerminal& t, const std::string& line, const std::vector<std::string>& w) {
  RouterShellState& s = t.shell;
  if (!IsEzel(t)) return {NotFound(line)};
  if (!s.testMode) return {"factory: not in test mode"};
  // A bare "factory" gives an empty verb, which ends as "bad command" once factory mode is on.
  const std::string& verb = w.size() > 1 ? w[1] : std::string();
  if (verb == "on" || verb == "off") {
    s.factoryMode = verb == "on";
    return {""};
  }
  if (!s.factoryMode) return {"factory: factory mode is off"};
  // Only the first '=' splits key from value, so "a=b=c" stores key a with value "b=c".
  if (verb == "set" && w.size() == 3 && w[2].find('=') != std::string::npos) {
    const std::size_t eq = w[2].find('=');
    s.pending[w[2].substr(0, eq)] = w[2].substr(eq + 1);
    return {""};
  }
  if (verb == "mac" && w.size() == 3) {
    s.pending["il0macaddr"] = w[2];
    s.pending["et0macaddr"] = w[2];
    return {""};
  }
  if (verb == "commit" && w.size() == 2) {
    for (const auto& [key, value] : s.pending) s.factory[key] = value;
    const auto mac = s.pending.find("il0macaddr");
    if (mac != s.pending.end()) AdoptMac(ctx, t, mac->second);
    s.pending.clear();
    ++s.commits;
    ctx.Event(t, "factory_commit", {{"factory", s.factory}}, "factory values committed");
    return {""};
  }
  if (verb == "get" && w.size() == 3) {
    const auto it = s.factory.find(w[2]);
    return {it == s.factory.end() ? "factory: no value " + w[2] : it->second};
  }
  return {"factory: bad command"};
}

ShellReply Diag(CSimContext& ctx, CSimTerminal& t, const std::string& line, const std::vector<std::string>& w) {
  // `what` joins the second and third words, and each form then requires an exact word count, so
  // "diag display macaddr extra" is a bad command. Unlike factory, diag needs no test mode and
  // works for every variant.
  RouterShellState& s = t.shell;
  const std::string what = w.size() > 2 ? w[1] + " " + w[2] : std::string();
  if (what == "set macaddr" && w.size() == 4) {
    s.macAddress = w[3];
    AdoptMac(ctx, t, w[3]);
    return {"success"};
  }
  if (what == "display macaddr" && w.size() == 3) return {s.macAddress + "\r\nsuccess"};
  if (what == "set bootfrom" && w.size() == 4) {
    s.bootFrom = w[3];
    return {"success"};
  }
  if (what == "display bootfrom" && w.size() == 3) return {s.bootFrom + " success"};
  if (what == "restore default" && w.size() == 3) {
    ++s.defaultRestores;
    ctx.Event(t, "default_restore", nlohmann::json::object(), "router default configuration restored");
    return {"success"};
  }
  return {"diag: bad command"};
}

// What a shell with a fault answers instead: the value in lower case, else a
// failure for "success", else (digits only) the last digit changed.
std::string WrongAnswer(std::string text) {
  // The checks run in order and only the first that applies changes the text: "OK" becomes "ok",
  // "success" becomes "failure", and "0129" becomes "0120". Text with no upper-case letter, no
  // "success" and no digit gets a '?' appended, so a non-empty answer always changes.
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != text) return lower;
  const std::size_t at = text.find("success");
  if (at != std::string::npos) return text.replace(at, 7, "failure");
  for (std::size_t i = text.size(); i-- > 0;) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      // 9 wraps to 0, so the answer keeps its length.
      text[i] = text[i] == '9' ? '0' : static_cast<char>(text[i] + 1);
      return text;
    }
  }
  return text + "?";
}

ShellReply BuiltIn(CSimContext& ctx, CSimTerminal& t, const std::string& line) {
  // A blank line gets an empty answer. exit and logout end the session with an empty answer.
  // setserialnum and setmacaddr exist only for zelType 1.
  const std::vector<std::string> w = Words(line);
  if (w.empty()) return {""};
  if (w[0] == "exit" || w[0] == "logout") return {"", true, true};
  if (w[0] == "testmode" && w.size() == 1) {
    t.shell.testMode = true;
    return {""};
  }
  if (w[0] == "factory") return Factory(ctx, t, line, w);
  if (w[0] == "diag") return Diag(ctx, t, line, w);
  if (t.shell.zelType == kZelAtp && w[0] == "setserialnum" && w.size() == 2) {
    t.shell.serialNumber = w[1];
    return {""};
  }
  if (t.shell.zelType == kZelAtp && w[0] == "setmacaddr" && w.size() == 2) {
    t.shell.macAddress = w[1];
    AdoptMac(ctx, t, w[1]);
    return {""};
  }
  return {NotFound(line)};
}

std::string DecodeAnswer(const std::string& text) {
  // A backslash before r, n or t becomes that control character; before any other character it
  // yields that character alone. A lone backslash at the end is kept.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[++i];
    out.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : next);
  }
  return out;
}

}  // namespace

bool ParseShellAnswer(const std::string& text, std::pair<std::string, std::string>& out, std::string& error) {
  // Commands hold '=' often ("factory set serno=..."): "\=" keeps one in the prefix.
  std::string prefix;
  // Only "\=" is an escape in the prefix; any other backslash stays in it. An empty prefix or a
  // missing unescaped '=' is an error, while the answer after the '=' may be empty.
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '=') ++i;
    prefix.push_back(text[i]);
  }
  if (i == text.size() || prefix.empty()) {
    error = "shell answer \"" + text + "\": expected PREFIX=ANSWER";
    return false;
  }
  out = {prefix, DecodeAnswer(text.substr(i + 1))};
  return true;
}

bool ReadShellAnswers(const std::string& path, ShellAnswers& answers, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::string line;
  // Numbering counts every line, skipped ones too, so an error names the file's own line. A
  // trailing CR is dropped so CRLF files work. Answers are appended to the list, so entries
  // already in it remain, and on an error the lines read before it stay added.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::pair<std::string, std::string> answer;
    if (!ParseShellAnswer(line, answer, error)) {
      error = path + ":" + std::to_string(number) + ": " + error;
      return false;
    }
    answers.push_back(std::move(answer));
  }
  return true;
}

ShellReply HandleShellCommand(CSimContext& ctx, CSimTerminal& t, const std::string& line) {
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& answer : ctx.shell.answers) {
    // Only a strictly longer prefix replaces the current best, so among equal prefixes the first
    // one listed is used.
    if (StartsWith(line, answer.first) && (best == nullptr || answer.first.size() > best->first.size())) {
      best = &answer;
    }
  }
  if (best != nullptr) return {best->second, false};
  ShellReply reply = BuiltIn(ctx, t, line);
  const FaultSpec* wrong = ctx.faults.Find(FaultKind::kShellWrong, t.index);
  // Only non-empty built-in replies are altered, so silent commands such as factory commit still
  // succeed under shell-wrong. The default empty prefix makes the fault hit every command.
  if (wrong != nullptr && StartsWith(line, wrong->prefix) && !reply.text.empty()) {
    reply.text = WrongAnswer(reply.text);
    ctx.Event(t, "fault", {{"fault", "shell-wrong"}, {"command", line}}, "fault: wrong answer to \"" + line + "\"");
  }
  return reply;
}

}  // namespace zel::termsim
