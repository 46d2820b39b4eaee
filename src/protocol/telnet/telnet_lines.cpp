/*
 * Cuts received Telnet text into the list of CR LF terminated lines and searches that list.
 * AppendTelnetText reopens an open last line so that text split between reads rejoins it.
 */
#include "protocol/telnet/telnet_lines.h"

namespace zel {

namespace {

const std::string kLineEnd = "\r\n";

bool EndsLine(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void AppendTelnetText(std::vector<std::string>& lines, bool& lastOpen, std::string_view text) {
  std::string piece;
  // The open last line, without its CR LF, continues with the first piece.
  if (lastOpen && !lines.empty()) {
    // Strips the CR LF added when the line was stored open: "login: \r\n" becomes "login: ", and
    // the next read continues it.
    piece = lines.back().substr(0, lines.back().size() - kLineEnd.size());
    lines.pop_back();
  }
  for (const char c : text) {
    if (c == '\0') continue;
    if (EndsLine(c)) {
      if (!piece.empty()) lines.push_back(piece + kLineEnd);
      piece.clear();
      continue;
    }
    piece.push_back(c);
  }
  lastOpen = !piece.empty();
  if (lastOpen) lines.push_back(piece + kLineEnd);
}

int FindTelnetLine(const std::vector<std::string>& lines, std::string_view text) {
  // Only this check looks at the last line alone; if that line has no "#", the loop below still
  // returns the first earlier line that holds one.
  if (text == "#" && !lines.empty() && lines.back().find('#') != std::string::npos) {
    return static_cast<int>(lines.size()) - 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace zel
