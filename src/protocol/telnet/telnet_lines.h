#pragma once
// The line list of a Telnet exchange: received text cut into lines as the
// router's shell prints them.
//
// Every CR and every LF ends a line (CR LF, lone CR and lone LF alike), so
// empty lines disappear; each line in the list is non-empty and ends in CR LF.
// NUL bytes are dropped: a Telnet server sends a bare CR as CR NUL, and the
// text after the NUL is as much part of the reply as the text before it.
// The end of a read does not end a line: a prompt has no line end and is a
// line as it stands, but when more text of the same line arrives later it
// continues that line, so a reply cut between two reads is still found.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// Appends `text` to `lines`. `lastOpen` says (before and after) whether the
// last line was cut off by the end of a read rather than by a line end.
void AppendTelnetText(std::vector<std::string>& lines, bool& lastOpen, std::string_view text);

// The line that holds `text` (case-sensitive substring), first from 0; -1 when
// none does or the list is empty. "#" alone is looked for in the last line
// first: the shell's prompt ends the reply, and a "#" earlier in the reply
// (a comment, an echoed command) must not be taken for it.
int FindTelnetLine(const std::vector<std::string>& lines, std::string_view text);

}  // namespace zel
