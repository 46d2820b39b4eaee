/*
 * Simulates a router's Telnet login shell on one connection. Incoming bytes pass through the
 * Telnet scanner. Option commands are logged and may start the login. Text bytes are built into
 * lines, and OnLine moves each connection from greeting to user, password and shell, where lines
 * go to the shell command handler. For zelType 2, option requests are sent first and the prompt
 * appears when the client answers about terminal type or when a timer expires, whichever comes
 * first; other types prompt at once. Per-terminal faults can drop the connection, delay or split
 * answers, delay the first prompt or echo passwords.
 */
#include "telnet_session.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/escape.h"
#include "platform/socket.h"
#include "router_shell.h"

namespace zel::termsim {

namespace {

std::string Command(std::uint8_t command, std::uint8_t option) {
  // Builds the three-byte IAC sequence for one option request.
  return std::string{static_cast<char>(telnet::IAC), static_cast<char>(command), static_cast<char>(option)};
}

// Where a split answer is cut: inside its first word, where the client looks
// for what it expects.
std::size_t SplitPoint(const std::string& text) {
  // Example: for "\r\nATP>", begin is 2 and no delimiter follows, so end is 6 and the cut is 4,
  // giving "\r\nAT" and "P>". Text made only of separators is cut in half. The max() keeps the
  // first part non-empty.
  const std::size_t begin = text.find_first_not_of("\r\n ");
  if (begin == std::string::npos) return text.size() / 2;
  std::size_t end = text.find_first_of("\r\n ", begin);
  if (end == std::string::npos) end = text.size();
  return std::max<std::size_t>(1, begin + (end - begin) / 2);
}

}  // namespace

CTelnetSession::CTelnetSession(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer)
    : CSimConnection(ctx, fd, id, terminal, std::move(peer), "telnet", "Telnet connection") {}

bool CTelnetSession::Atp() {
  const int type = Terminal().shell.zelType;
  // Types 1 and 2 use the ATP-style prompts; any other type uses the router/# prompts.
  return type == 1 || type == 2;
}

void CTelnetSession::OnStarted() {
  CSimTerminal& t = Terminal();
  ++t.shell.connections;
  // Recorded once per terminal, across all its connections, so a late-prompt deadline counts from
  // the first connection.
  if (t.shell.firstConnectTick == 0) t.shell.firstConnectTick = TickMs();
  const FaultSpec* drop = m_ctx.faults.Find(FaultKind::kShellDrop, t.index);
  // A shell-drop number of 0 drops the connection on connect; any other number is a line count
  // checked in OnLine.
  if (drop != nullptr && drop->number == 0) {
    m_ctx.Event(t, "fault", {{"fault", "shell-drop"}, {"line", 0}}, "fault: shell connection dropped at once");
    Close("dropped (fault)", false);
    return;
  }
  if (t.shell.zelType != 2) {
    ShowLoginPrompt();
    return;
  }
  // This variant negotiates first and starts the login once the client said
  // what it will do about the terminal type.
  const std::string requests = Command(telnet::WILL, telnet::OPT_ECHO) +
                               Command(telnet::WILL, telnet::OPT_SUPPRESS_GO_AHEAD) +
                               Command(telnet::DO, telnet::OPT_TERMINAL_TYPE);
  m_ctx.Packet(t, false, "Telnet " + DescribeTelnetBytes(requests));
  SendBytes(requests, 0);
  CSimContext& ctx = m_ctx;
  const std::uint64_t id = Id();
  // A fallback for a client that never answers the terminal-type request. Only the session id is
  // kept, so a closed session is simply skipped.
  ctx.loop.After(CSimContext::Scaled(kNegotiationWaitMs), [&ctx, id] {
    if (auto* session = dynamic_cast<CTelnetSession*>(ctx.findSession(id))) session->ShowLoginPrompt();
  });
}

void CTelnetSession::ShowLoginPrompt() {
  // Only the first call does anything, so the timer and the client's answer cannot both show the
  // prompt.
  if (m_stage != Stage::kGreeting) return;
  m_stage = Stage::kUser;
  CSimTerminal& t = Terminal();
  const std::string prompt = Atp() ? "Login: " : "router login: ";
  const FaultSpec* late = m_ctx.faults.Find(FaultKind::kShellLatePrompt, t.index);
  if (late == nullptr) {
    Reply(prompt, false);
    return;
  }
  // A shell still starting: nothing before its time, whoever connects.
  const std::uint64_t due = t.shell.firstConnectTick + CSimContext::Scaled(late->number);
  const std::uint64_t now = TickMs();
  const std::uint32_t wait = due > now ? static_cast<std::uint32_t>(due - now) : 0;
  if (wait > 0) {
    m_ctx.Event(t, "fault", {{"fault", "shell-late-prompt"}, {"wait_ms", wait}},
                "fault: login prompt in " + std::to_string(wait) + " ms");
  }
  // The prompt is sent directly, without the slow or split faults that Reply applies.
  SendBytes(prompt, wait);
}

void CTelnetSession::Reply(const std::string& text, bool answer) {
  CSimTerminal& t = Terminal();
  m_ctx.Packet(t, false, "Telnet " + QuoteForPrinting(text));
  const FaultSpec* slow = m_ctx.faults.Find(FaultKind::kShellSlow, t.index);
  const std::uint32_t delay = slow != nullptr ? CSimContext::Scaled(slow->number) : 0;
  const FaultSpec* split = m_ctx.faults.Find(FaultKind::kShellSplit, t.index);
  // The slow delay applies to both parts; the split applies only to answers of at least 2 bytes,
  // with its second part sent later.
  if (split == nullptr || !answer || text.size() < 2) {
    SendBytes(text, delay);
    return;
  }
  const std::size_t cut = SplitPoint(text);
  SendBytes(text.substr(0, cut), delay);
  SendBytes(text.substr(cut), delay + CSimContext::Scaled(split->number));
}

void CTelnetSession::OnReceived(const std::uint8_t* data, std::size_t length) {
  // Counts every received byte, Telnet commands included.
  m_bytesIn += length;
  for (std::size_t i = 0; i < length && !IsClosed(); ++i) {
    std::uint8_t text = 0;
    TelnetCommand command;
    switch (m_scanner.Feed(data[i], text, command)) {
      case CTelnetScanner::Item::kText:
        OnText(text);
        break;
      case CTelnetScanner::Item::kCommand:
        OnCommand(command);
        break;
      case CTelnetScanner::Item::kNone:
        break;
    }
  }
}

void CTelnetSession::OnCommand(const TelnetCommand& command) {
  CSimTerminal& t = Terminal();
  const std::string text = DescribeTelnetCommand(command);
  m_ctx.Packet(t, true, "Telnet " + text);
  Record(t.shell.options, text);
  // Any terminal-type reply other than DO, such as WILL or WONT, starts the login.
  if (command.option == telnet::OPT_TERMINAL_TYPE && command.command != telnet::DO) ShowLoginPrompt();
}

void CTelnetSession::OnText(std::uint8_t byte) {
  // Example: "ls\r\n" ends the line at CR and skips the LF after it. A bare LF also ends a line.
  const bool afterCr = m_afterCr;
  m_afterCr = byte == '\r';
  if (afterCr && (byte == '\n' || byte == 0)) return;  // the rest of a CR LF or CR NUL
  if (byte == '\r' || byte == '\n') {
    if (!m_dropping) OnLine(m_line);
    m_dropping = false;
    m_line.clear();
    return;
  }
  // A NUL that does not follow a CR is discarded.
  if (m_dropping || byte == 0) return;
  if (m_line.size() >= kMaxLine) {
    BadInput("shell line longer than " + std::to_string(kMaxLine) + " bytes dropped");
    m_line.clear();
    m_dropping = true;
    return;
  }
  m_line.push_back(static_cast<char>(byte));
}

void CTelnetSession::OnLine(const std::string& line) {
  CSimTerminal& t = Terminal();
  // Every line counts, including login lines and lines typed before the prompt, so the drop
  // fault's line number includes them.
  ++m_linesReceived;
  const FaultSpec* drop = m_ctx.faults.Find(FaultKind::kShellDrop, t.index);
  if (drop != nullptr && drop->number == m_linesReceived) {
    m_ctx.Event(t, "fault", {{"fault", "shell-drop"}, {"line", m_linesReceived}},
                "fault: shell connection dropped at line " + std::to_string(m_linesReceived));
    Close("dropped (fault)", false);
    return;
  }
  switch (m_stage) {
    case Stage::kGreeting:
      // Typed before the login prompt: the login program has not started yet.
      m_ctx.Packet(t, true, "Telnet " + QuoteForPrinting(line) + " (before the prompt, ignored)");
      return;
    case Stage::kUser:
      m_ctx.Packet(t, true, "Telnet user " + QuoteForPrinting(line));
      Record(t.shell.userNames, line);
      m_user = line;
      // The user name is echoed; the password is echoed only under the echo-password fault.
      SendBytes(line + "\r\n", 0);
      m_stage = Stage::kPassword;
      Reply("Password: ");
      return;
    case Stage::kPassword: {
      m_ctx.Packet(t, true, "Telnet password");
      if (m_ctx.faults.Find(FaultKind::kShellEchoPassword, t.index) != nullptr) SendBytes(line + "\r\n", 0);
      // Both must match the context's configured login; on failure the exchange returns to asking
      // for a user name.
      if (m_user == m_ctx.shell.login && line == m_ctx.shell.password) {
        ++t.shell.logins;
        m_ctx.Event(t, "shell_login", {{"user", m_user}}, "shell login as " + m_user);
        m_stage = Stage::kShell;
        Reply(Atp() ? "\r\nATP>" : "\r\n# ");
      } else {
        ++t.shell.loginFailures;
        m_ctx.Event(t, "shell_login_failed", {{"user", m_user}}, "shell login refused for " + m_user);
        m_stage = Stage::kUser;
        Reply(std::string("\r\nLogin incorrect\r\n") + (Atp() ? "Login: " : "router login: "));
      }
      return;
    }
    case Stage::kShell:
      OnShellLine(line);
      return;
  }
}

void CTelnetSession::OnShellLine(const std::string& line) {
  CSimTerminal& t = Terminal();
  m_ctx.Packet(t, true, "Telnet " + QuoteForPrinting(line));
  Record(t.shell.commands, line);
  SendBytes(line + "\r\n", 0);  // the shell echoes what it was typed
  const ShellReply reply = HandleShellCommand(m_ctx, t, line);
  if (reply.logout) {
    Close("logged out", false);
    return;
  }
  // Non-empty output ends with CR LF, and the prompt always follows.
  Reply((reply.text.empty() ? "" : reply.text + "\r\n") + (Atp() ? "ATP>" : "# "));
}

void CTelnetSession::Record(std::vector<std::string>& list, const std::string& entry) {
  // Each list is capped at kMaxRecords; entries past the cap are only counted in shell.dropped.
  if (list.size() < kMaxRecords) {
    list.push_back(entry);
  } else {
    ++Terminal().shell.dropped;
  }
}

}  // namespace zel::termsim
