#pragma once
// The router module's shell after the login: what it answers to each command
// line, and what the commands change in the terminal's state. Answers come
// without the prompt (the Telnet session adds it).
//
//   testmode                          enters the test mode (eZEL)
//   factory on | off                  eZEL (0, 3), after testmode
//   factory set KEY=VALUE             KEY serno, boardno, imei, ...: pending
//   factory mac MAC                   pending il0macaddr and et0macaddr
//   factory commit                    pending values become the factory values
//   factory get KEY                   prints the factory value
//   setserialnum SN | setmacaddr MAC  eZEL_ATP (1)
//   diag set macaddr MAC              "success"
//   diag display macaddr              the MAC, then "success"
//   diag set bootfrom WHERE           "success"
//   diag display bootfrom             "WHERE success"
//   diag restore default              "success"
//   anything else                     "<command>: command not found"
//
// Answers configured with --shell-answer PREFIX=ANSWER come first: the longest
// prefix that starts a line gives its answer ("\=" writes an '=' of the prefix).
//
// A MAC written through the shell becomes the router's identity on the
// control link (search replies, the MAC the control messages must carry) for
// every variant but eZEL (0), whose control service keeps the board's MAC:
// the client addresses the terminal by the new MAC exactly for those.
#include <string>
#include <utility>
#include <vector>

#include "sim_context.h"

namespace zel::termsim {

// Parses PREFIX=ANSWER (a line of an answers file, or one --shell-answer); the
// first '=' ends the prefix, "\=" is an '=' inside it.
bool ParseShellAnswer(const std::string& text, std::pair<std::string, std::string>& out, std::string& error);
// Reads an answers file: one PREFIX=ANSWER per line; blank lines and lines
// starting with '#' are skipped.
bool ReadShellAnswers(const std::string& path, ShellAnswers& answers, std::string& error);

struct ShellReply {
  std::string text;        // the answer before the prompt (may be empty)
  bool builtIn = true;     // false: a configured answer
  bool logout = false;     // "exit" / "logout": the shell ends the session
};

// `line` is the command without its line end.
ShellReply HandleShellCommand(CSimContext& ctx, CSimTerminal& t, const std::string& line);

}  // namespace zel::termsim
