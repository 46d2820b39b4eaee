#pragma once
// One connection to a terminal's Telnet port: the router module's shell.
//
// The login as each variant (ZEL_TYPE) shows it:
//   eZEL (0, 3, others)   "router login: ", "Password: ", then the prompt "# "
//   eZEL_ATP (1)          "Login: ", "Password: ", then the prompt "ATP>"
//   eZEL_ATP_NEW (2)      first asks IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD,
//                         IAC DO TERMINAL-TYPE and shows "Login: " once the client
//                         has answered about TERMINAL-TYPE (or after 3 s), then
//                         as eZEL_ATP
// A wrong user name or password gets "Login incorrect" and the login prompt
// again. After the login every line is echoed and answered by the shell
// (router_shell.h), the answer followed by the prompt.
//
// Lines end with CR, LF, CR LF or CR NUL; Telnet commands from the client are
// taken out of the text and recorded readably. A line longer than kMaxLine is
// dropped as bad input. What a terminal's shell received is recorded in its
// state (user names, options, commands after the login), each list bounded.
#include <cstdint>
#include <string>

#include "protocol/telnet/telnet_codes.h"
#include "sim_connection.h"

namespace zel::termsim {

class CTelnetSession : public CSimConnection {
 public:
  static constexpr std::size_t kMaxLine = 2048;
  // Records kept per terminal and list; beyond this they are only counted.
  static constexpr std::size_t kMaxRecords = 10000;
  // How long eZEL_ATP_NEW waits for the client's answer before its prompt.
  static constexpr std::uint32_t kNegotiationWaitMs = 3000;

  CTelnetSession(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer);

 private:
  enum class Stage { kGreeting, kUser, kPassword, kShell };

  void OnStarted() override;
  void OnReceived(const std::uint8_t* data, std::size_t length) override;
  void OnCommand(const TelnetCommand& command);
  void OnText(std::uint8_t byte);
  void OnLine(const std::string& line);
  void OnShellLine(const std::string& line);
  // The login prompt, once per connection, when the late-prompt fault allows.
  void ShowLoginPrompt();
  // Output of the shell, through the slow fault and, for an `answer` to a
  // line (not the greeting's login prompt), the split fault.
  void Reply(const std::string& text, bool answer = true);
  void Record(std::vector<std::string>& list, const std::string& entry);
  bool Atp();

  Stage m_stage = Stage::kGreeting;
  CTelnetScanner m_scanner;
  std::string m_line;
  bool m_afterCr = false;
  bool m_dropping = false;
  std::uint32_t m_linesReceived = 0;
  std::string m_user;
};

}  // namespace zel::termsim
