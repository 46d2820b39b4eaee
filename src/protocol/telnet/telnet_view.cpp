/*
 * Runs a line-oriented Telnet client over CStreamConnection. Each public operation clears
 * m_strError, sends or reads, and leaves the received text in m_arrLines. ReceiveAvailable is the
 * single read path: it passes each chunk through ScanChunk, which strips commands with the shared
 * scanner and sends answers at once, then appends the remaining text with AppendTelnetText. The
 * scanner and reply flags are reset only by ConnectServer, while ClearLines resets the line state,
 * byte count and trace position for each exchange.
 */
#include "protocol/telnet/telnet_view.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/escape.h"
#include "protocol/telnet/telnet_lines.h"

namespace zel {

namespace {

std::string Request(std::uint8_t command, std::uint8_t option) {
  return std::string{static_cast<char>(telnet::IAC), static_cast<char>(command), static_cast<char>(option)};
}

// Keeps the first `limit` characters and appends the full length: a 1000-character line cut at 900
// becomes 900 characters plus " ... (1000 characters)".
std::string Cut(std::string line, std::size_t limit) {
  if (line.size() <= limit) return line;
  const std::size_t total = line.size();
  line.resize(limit);
  return line + " ... (" + std::to_string(total) + " characters)";
}

}  // namespace

CTelnetView::CTelnetView() { std::memset(m_szBuffer, 0, sizeof m_szBuffer); }

CTelnetView::~CTelnetView() { CloseSocket(); }

bool CTelnetView::Fail(const std::string& why) {
  m_strError = why;
  return false;
}

void CTelnetView::ClearLines() {
  m_arrLines.clear();
  m_bLastLineOpen = false;
  m_bInputFailed = false;
  // The byte count and trace position are reset together with the lines, so the limits and tracing
  // apply to each exchange separately.
  m_nExchangeBytes = 0;
  m_nTracedLines = 0;
}

bool CTelnetView::ConnectServer(const std::string& host, std::uint16_t port) {
  m_strError.clear();
  m_Connection.Close();
  ClearLines();
  std::memset(m_szBuffer, 0, sizeof m_szBuffer);
  m_Scanner.Reset();
  m_Replies.Reset();
  m_bPeerClosed = false;
  m_strHost = host + ":" + std::to_string(port);
  if (!m_Connection.Connect(host, port, ScaleTimeout(CONNECT_TIMEOUT_MS))) {
    Fail(m_Connection.LastErrorText());
    Trace("Telnet: " + m_strError);
    return false;
  }
  Trace("Telnet: connected to " + m_strHost);
  PauseMs(CONNECT_PAUSE_MS);
  return true;
}

void CTelnetView::CloseSocket() {
  if (!IsConnected()) return;
  // Traces the lines not traced yet, the open last line included, before they are cleared.
  TraceLines(true);
  std::memset(m_szBuffer, 0, sizeof m_szBuffer);
  ClearLines();
  m_Connection.Close();
  Trace("Telnet: closed the connection to " + m_strHost);
}

bool CTelnetView::ReadLines() {
  m_strError.clear();
  ClearLines();
  // With SIZE_MAX chunks, the read ends only when no data is ready, the peer closes or fails, or a
  // limit is broken.
  const bool ok = ReceiveAvailable(true, SIZE_MAX);
  TraceLines(true);
  return ok;
}

bool CTelnetView::SendCmd(const std::string& command) {
  m_strError.clear();
  const bool ok = Send(command);
  TraceLines(true);
  return ok;
}

bool CTelnetView::Send(const std::string& command) {
  if (!IsConnected()) return Fail("not connected");
  TraceSent(command);
  if (!SendRaw(command)) return Fail("command not sent: " + m_Connection.LastErrorText());
  PauseMs(SEND_PAUSE_MS);
  // The lines are emptied after sending, so they hold only what arrived after this command.
  ClearLines();
  return ReceiveAvailable(true, SIZE_MAX);
}

int CTelnetView::FindLine(std::string_view text) const { return FindTelnetLine(m_arrLines, text); }

bool CTelnetView::SendCmdAndWait(const std::string& command, std::string_view expected, std::uint32_t timeoutMs) {
  m_strError.clear();
  if (!Send(command)) {
    TraceLines(true);
    Trace("Telnet: " + Masked(m_strError));
    return false;
  }
  // The wait uses the scaled time-out, but the failure text reports the unscaled protocol value.
  const std::uint32_t timeout = ScaleTimeout(timeoutMs);
  const std::uint64_t start = TickMs();
  int found = FindLine(expected);
  while (found == -1) {
    // A broken limit ends the wait at once; ReceiveAvailable has already set the error text.
    if (m_bInputFailed) break;
    if (m_bPeerClosed) {
      // Nothing more can arrive: waiting out the time-out would change nothing.
      Fail("the terminal closed the connection before \"" + std::string(expected) + "\" arrived");
      break;
    }
    if (TickMs() - start > timeout) {
      Fail("no \"" + std::string(expected) + "\" within " + std::to_string(timeoutMs) + " ms");
      break;
    }
    PauseMs(POLL_PAUSE_MS);
    // Each poll appends without clearing, so the reply accumulates and a line split between polls
    // is rejoined.
    ReceiveAvailable(true, SIZE_MAX);
    found = FindLine(expected);
  }
  TraceLines(true);
  if (found == -1) {
    Trace("Telnet: " + Masked(m_strError));
    return false;
  }
  // Finding the text is success even if an earlier poll set an error, so the error text is
  // cleared.
  m_strError.clear();
  return true;
}

bool CTelnetView::NegotiateAndReadLines() {
  m_strError.clear();
  ClearLines();
  // The server's own requests come first; their answers go out, the rest of
  // that first read is dropped.
  ReceiveAvailable(false, 1);
  // SendOwnRequest notes each request before sending it, so the server's agreeing WILL ECHO is not
  // answered a second time.
  SendOwnRequest(Request(telnet::DO, telnet::OPT_ECHO));
  PauseMs(NEGOTIATE_PAUSE_MS);
  SendOwnRequest(Request(telnet::DO, telnet::OPT_SUPPRESS_GO_AHEAD) +
                 Request(telnet::DONT, telnet::OPT_TERMINAL_TYPE));
  PauseMs(NEGOTIATE_PAUSE_MS);
  return ReadLines();
}

bool CTelnetView::ReceiveAvailable(bool keepText, std::size_t maxChunks) {
  if (!IsConnected()) return Fail("not connected");
  bool broken = false;
  bool answered = false;
  int rounds = 0;
  for (std::size_t chunk = 0; chunk < maxChunks; ++chunk) {
    // One byte beyond the limit tells a server that sent too much from one
    // that sent exactly the limit.
    const std::size_t room = MAX_EXCHANGE_BYTES + 1 - m_nExchangeBytes;
    std::memset(m_szBuffer, 0, sizeof m_szBuffer);
    std::size_t received = 0;
    const auto result = m_Connection.Receive(m_szBuffer, std::min(room, sizeof m_szBuffer), received);
    if (result == CStreamConnection::ReceiveResult::kData) {
      m_nExchangeBytes += received;
      std::string text;
      answered = ScanChunk(m_szBuffer, received, text) || answered;
      if (keepText) AppendTelnetText(m_arrLines, m_bLastLineOpen, text);
      // The + 2 allows for the CR LF stored on the open line.
      if (m_bLastLineOpen && m_arrLines.back().size() > MAX_OPEN_LINE + 2) {
        m_bInputFailed = true;
        Fail("the terminal sent a line of more than " + std::to_string(MAX_OPEN_LINE) +
             " bytes without a line end");
        break;
      }
      if (m_nExchangeBytes > MAX_EXCHANGE_BYTES) {
        m_bInputFailed = true;
        Fail("the terminal sent more than " + std::to_string(MAX_EXCHANGE_BYTES) +
             " bytes in one exchange");
        break;
      }
      continue;
    }
    // After answers went out, an empty socket may only mean the server is still replying: wait up
    // to NEGOTIATION_WAIT_MS, at most NEGOTIATION_ROUNDS times. A run with maxChunks 1 never gets
    // here after data.
    if (result == CStreamConnection::ReceiveResult::kNothing && answered && rounds < NEGOTIATION_ROUNDS &&
        m_Connection.WaitReadable(ScaleTimeout(NEGOTIATION_WAIT_MS))) {
      answered = false;
      ++rounds;
      continue;
    }
    // A close or failure is recorded, traced and made an error only the first time; a clean close
    // is not counted as broken.
    if (result != CStreamConnection::ReceiveResult::kNothing && !m_bPeerClosed) {
      m_bPeerClosed = true;
      broken = result == CStreamConnection::ReceiveResult::kFailed;
      if (broken) Fail(m_Connection.LastErrorText());
      Trace(broken ? "Telnet: " + m_strError : "Telnet: the terminal closed the connection");
    }
    break;
  }
  // With false, an open last line is held back from the trace, since more of it may still arrive.
  TraceLines(false);
  return !m_bInputFailed && !broken;
}

bool CTelnetView::ScanChunk(const std::uint8_t* data, std::size_t length, std::string& text) {
  std::string commands;
  std::string answers;
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t byte = 0;
    TelnetCommand command;
    switch (m_Scanner.Feed(data[i], byte, command)) {
      case CTelnetScanner::Item::kText:
        // NUL text bytes are dropped here; the CR of CR NUL still ends the line.
        if (byte != 0) text.push_back(static_cast<char>(byte));
        break;
      case CTelnetScanner::Item::kCommand:
        // Command descriptions stop growing once past TRACE_LINE_MAX, since Trace would cut them
        // there anyway.
        if (m_Trace && commands.size() <= TRACE_LINE_MAX) {
          commands += (commands.empty() ? "" : " ") + DescribeTelnetCommand(command);
        }
        if (command.IsNegotiation()) answers += m_Replies.Answer(command);
        break;
      case CTelnetScanner::Item::kNone:
        break;
    }
  }
  if (!commands.empty()) Trace("Telnet << " + commands);
  if (answers.empty()) return false;
  TraceSent(answers);
  // All answers of one chunk go out in a single send, after the chunk's commands are traced; its
  // result is not checked.
  SendRaw(answers);
  return true;
}

bool CTelnetView::SendRaw(const std::string& bytes) {
  return m_Connection.SendAll(bytes.data(), bytes.size(), ScaleTimeout(SEND_TIMEOUT_MS));
}

void CTelnetView::SendOwnRequest(const std::string& bytes) {
  // Walks the bytes in three-byte IAC, command, option steps; a trailing partial triple is not
  // noted.
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    m_Replies.NoteSent(static_cast<std::uint8_t>(bytes[i + 1]), static_cast<std::uint8_t>(bytes[i + 2]));
  }
  TraceSent(bytes);
  // Like the terminal's own option bytes, these are best effort: a lost
  // request shows as a missing login prompt.
  SendRaw(bytes);
}

void CTelnetView::AddSecret(const std::string& secret) {
  if (!secret.empty() && std::find(m_Secrets.begin(), m_Secrets.end(), secret) == m_Secrets.end()) {
    m_Secrets.push_back(secret);
  }
}

std::string CTelnetView::Masked(std::string text) const {
  for (const std::string& secret : m_Secrets) {
    // The search resumes just past the inserted mask, so a secret that matches text inside the
    // mask is not found again in its own replacement.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + std::strlen(SECRET_MASK))) {
      text.replace(at, secret.size(), SECRET_MASK);
    }
  }
  return text;
}

void CTelnetView::Trace(const std::string& line) const {
  if (m_Trace) m_Trace(Cut(line, TRACE_LINE_MAX));
}

void CTelnetView::TraceSent(std::string_view bytes) const {
  if (m_Trace) Trace("Telnet >> " + DescribeTelnetBytes(Masked(std::string(bytes))));
}

void CTelnetView::TraceLines(bool all) {
  // Unless `all`, an open last line is held back: three lines with the last one open trace only
  // two.
  const std::size_t end =
      (all || !m_bLastLineOpen || m_arrLines.empty()) ? m_arrLines.size() : m_arrLines.size() - 1;
  if (!m_Trace) {
    // Without a sink the position still advances, so setting a sink later does not replay old
    // lines.
    m_nTracedLines = std::max(m_nTracedLines, end);
    return;
  }
  for (; m_nTracedLines < end; ++m_nTracedLines) {
    const std::string& line = m_arrLines[m_nTracedLines];
    // Drops the CR LF that every stored line ends with before quoting it.
    Trace("Telnet << " + QuoteForPrinting(Masked(line.substr(0, line.size() - 2))));
  }
}

}  // namespace zel
