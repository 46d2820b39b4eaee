/*
 * Reads and edits INI-style profile text in memory and wraps that in file reads and writes.
 * LineReader splits the text into lines by offsets, and ParseLine classifies each as header, key
 * or other. FindProfileValue and SetProfileValue walk those lines to find or splice in a value,
 * leaving all other bytes as they were. The file functions read the whole file under
 * PROFILE_FILE_LIMIT, call these, and write only when the text changed, serialized by one
 * process-wide mutex.
 */
#include "platform/profile_file.h"

#include <mutex>

#include "platform/environment.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/hex_dump.h"
#include "platform/paths.h"

namespace zel {
namespace {

// Read-modify-write of one file must not interleave between threads.
std::mutex g_csProfileWrite;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Also drops '\r', so a stray carriage return at either end of a name or value is not part of it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// ASCII-only folding; other bytes, UTF-8 included, must match exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

std::string_view Unquote(std::string_view v) {
  // One pair goes only when both ends are the same quote: "\"a\"" gives a, while "\"a'" stays as
  // it is.
  if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front()) return v.substr(1, v.size() - 2);
  return v;
}

// One line of the file: [begin, contentEnd) without its line break, next = start of the next line.
struct Line {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t next = 0;
  // False only for a last line without '\n'; SetProfileValue then adds a break before appending
  // after it.
  bool hasBreak = false;
};

enum class LineKind { Other, Section, Key };

struct Parsed {
  LineKind kind = LineKind::Other;
  std::string_view name;         // section or key name, trimmed
  std::size_t valueBegin = 0;    // Key: offset of the value in the file (after '=' and blanks)
};

class LineReader {
 public:
  explicit LineReader(std::string_view text) : m_text(text) {
    // A UTF-8 byte order mark is not part of the first line's content.
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
  }
  bool Next(Line& line) {
    if (m_pos >= m_text.size()) return false;
    line.begin = m_pos;
    std::size_t nl = m_text.find('\n', m_pos);
    line.hasBreak = nl != std::string_view::npos;
    std::size_t end = line.hasBreak ? nl : m_text.size();
    line.next = line.hasBreak ? nl + 1 : m_text.size();
    // A '\r' before '\n' is left out of the content, so CRLF and LF lines give the same content.
    if (end > line.begin && m_text[end - 1] == '\r') --end;
    line.contentEnd = end;
    m_pos = line.next;
    return true;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// Example: for "  port = 80" at offset 10, lead is 2 and eq is 5 in the body. The scan starts at 2
// + 5 + 1 = 8 and skips one blank to 9, so valueBegin is 19.
Parsed ParseLine(std::string_view text, const Line& line) {
  Parsed p;
  std::string_view content = text.substr(line.begin, line.contentEnd - line.begin);
  std::size_t lead = 0;
  while (lead < content.size() && IsBlank(content[lead])) ++lead;
  std::string_view body = content.substr(lead);
  if (body.empty() || body.front() == ';' || body.front() == '#') return p;
  if (body.front() == '[') {
    std::size_t close = body.find(']');
    if (close == std::string_view::npos) return p;  // not a header: ignored
    p.kind = LineKind::Section;
    // Only the text between '[' and the first ']' is the name; anything after ']' is ignored.
    p.name = Trim(body.substr(1, close - 1));
    return p;
  }
  std::size_t eq = body.find('=');
  if (eq == std::string_view::npos) return p;
  p.name = Trim(body.substr(0, eq));
  // A line such as "= x" has no name and counts as other.
  if (p.name.empty()) return p;
  p.kind = LineKind::Key;
  std::size_t v = lead + eq + 1;
  while (v < content.size() && IsBlank(content[v])) ++v;
  p.valueBegin = line.begin + v;
  return p;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// These rules keep a written line from reading back differently. A ']' would end the header early,
// '=' would split the key, and a key starting with '[', ';' or '#' would read as a header or
// comment.
bool StorableNames(std::string_view section, std::string_view key) {
  if (Trim(section).empty() || Trim(key).empty()) return false;
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key)) return false;
  if (section.find(']') != std::string_view::npos) return false;
  if (key.find('=') != std::string_view::npos) return false;
  char first = Trim(key).front();
  return first != '[' && first != ';' && first != '#';
}

// The text to put after '=' so that a read gives `value` back exactly: blanks at
// either end or a quoted-looking value would be lost on reading, so such values
// are written inside one pair of quotes.
std::string EncodeValue(std::string_view value) {
  // Example: " a" becomes "\" a\"" and "'x'" becomes "\"'x'\"", which reading trims and unquotes
  // back to the original; an empty value is written empty.
  bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                        Unquote(value).size() != value.size());
  if (!needsQuotes) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

std::string LineBreakOf(std::string_view text) {
  std::size_t nl = text.find('\n');
  // The style comes from the first line break; text with none gets LF.
  return (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  LineReader reader(text);
  Line line;
  bool inSection = false;
  bool seenSection = false;
  while (reader.Next(line)) {
    Parsed p = ParseLine(text, line);
    if (p.kind == LineKind::Section) {
      // Another header after the matching section ends the search, so a later section of the same
      // name is never read.
      if (inSection) return std::nullopt;  // only the first section of that name counts
      inSection = !seenSection && SameName(p.name, section);
      seenSection = seenSection || inSection;
    } else if (p.kind == LineKind::Key && inSection && SameName(p.name, key)) {
      // The value runs to the end of the line's content, so "a = 1 ; c" gives "1 ; c": no trailing
      // comments.
      std::string_view value = text.substr(p.valueBegin, line.contentEnd - p.valueBegin);
      return std::string(Unquote(Trim(value)));
    }
  }
  return std::nullopt;
}

std::optional<std::string> SetProfileValue(std::string_view text, std::string_view section,
                                           std::string_view key, std::string_view value) {
  if (!StorableNames(section, key) || HasLineBreakOrNul(value)) return std::nullopt;
  section = Trim(section);
  key = Trim(key);
  const std::string eol = LineBreakOf(text);
  const std::string encoded = EncodeValue(value);

  LineReader reader(text);
  Line line;
  bool inSection = false;
  bool found = false;
  Line lastInSection;  // the header, then the last non-blank line of the section
  while (reader.Next(line)) {
    Parsed p = ParseLine(text, line);
    if (p.kind == LineKind::Section) {
      if (inSection) break;
      if (!found && SameName(p.name, section)) {
        inSection = found = true;
        lastInSection = line;
      }
      continue;
    }
    if (!inSection) continue;
    if (p.kind == LineKind::Key && SameName(p.name, key)) {
      // Replace only the value; the key's spelling and spacing stay as they are.
      std::string out(text.substr(0, p.valueBegin));
      out += encoded;
      // Everything from contentEnd on, this line's break included, is kept.
      out.append(text.substr(line.contentEnd));
      return out;
    }
    // Only non-blank lines move lastInSection, so a new key goes right after the section's last
    // entry, ahead of blank lines before the next header.
    if (!Trim(text.substr(line.begin, line.contentEnd - line.begin)).empty()) lastInSection = line;
  }

  const std::string entry = std::string(key) + "=" + encoded + eol;
  if (found) {
    std::string out(text.substr(0, lastInSection.next));
    // When the section's last line ends the file without a break, one is added so the new entry
    // starts its own line.
    if (!lastInSection.hasBreak) out += eol;
    out += entry;
    out.append(text.substr(lastInSection.next));
    return out;
  }
  std::string out(text);
  // A byte order mark alone counts as empty, so no break goes before the new header.
  std::string_view body = text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
  if (!body.empty()) {
    if (out.back() != '\n') out += eol;
    // A blank line between the last section and the new one.
    if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) out += eol;
  }
  out += "[" + std::string(section) + "]" + eol + entry;
  return out;
}

std::optional<std::string> LookupProfileString(const std::string& path, const std::string& section,
                                               const std::string& key) {
  std::string text;
  // Any read result other than kOk reads as absent.
  if (ReadWholeFile(path, text, PROFILE_FILE_LIMIT) != FileReadResult::kOk) return std::nullopt;
  return FindProfileValue(text, section, key);
}

bool ReadProfileString(const std::string& path, const std::string& section,
                       const std::string& key, std::string& value) {
  std::optional<std::string> found = LookupProfileString(path, section, key);
  // An empty value is reported like an absent one, and value is left unchanged.
  if (!found || found->empty()) return false;
  value = std::move(*found);
  return true;
}

bool WriteProfileString(const std::string& path, const std::string& section,
                        const std::string& key, const std::string& value) {
  if (path.empty()) return false;
  // The lock spans read, edit and replacement, so two threads setting keys of one file cannot lose
  // each other's change; other processes are not covered.
  std::lock_guard<std::mutex> lock(g_csProfileWrite);
  std::string text;
  FileReadResult read = ReadWholeFile(path, text, PROFILE_FILE_LIMIT);
  if (read == FileReadResult::kFailed) return false;  // never overwrite a file we could not read
  // A missing file starts from empty text, so the result is just the new section and key.
  if (read == FileReadResult::kMissing) text.clear();
  std::optional<std::string> updated = SetProfileValue(text, section, key, value);
  if (!updated || updated->size() > PROFILE_FILE_LIMIT) return false;
  // An unchanged result skips the write, e.g. setting a key to the value it already holds.
  if (read == FileReadResult::kOk && *updated == text) return true;
  return ReplaceFileSafely(path, *updated);
}

bool ReadProfileBinary(const std::string& path, const std::string& section,
                       const std::string& key, std::vector<std::uint8_t>& value) {
  std::string text;
  // Strict digit pairs with no separators, unlike ParseHex; on any failure value stays unchanged.
  if (!ReadProfileString(path, section, key, text) || text.size() % 2 != 0) return false;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = HexDigitValue(text[i]);
    int lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  value = std::move(bytes);
  return true;
}

bool WriteProfileBinary(const std::string& path, const std::string& section,
                        const std::string& key, const std::vector<std::uint8_t>& value) {
  std::string text;
  text.reserve(value.size() * 2);
  for (std::uint8_t b : value) {
    text.push_back(HexDigit(b >> 4));
    text.push_back(HexDigit(b & 0x0F));
  }
  // An empty vector writes an empty value, which ReadProfileBinary then reports as false through
  // ReadProfileString.
  return WriteProfileString(path, section, key, text);
}

std::string AppProfilePath() {
  const std::string env = EnvironmentText("ZEL_APP_PROFILE");
  // Any non-empty value is used as the path, relative or not, unlike the XDG variables, which must
  // be absolute.
  if (!env.empty()) return env;
  return ConfigDirectory() + "Quelix.ini";
}

}  // namespace zel
