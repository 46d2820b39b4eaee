#pragma once
// CTelnetView: the line-oriented client of the router module's shell (TCP,
// the network profile's TELNET_PORT). It keeps the received text as a list of
// lines and offers one main operation: send a command, then wait until some
// line holds an expected text.
//
//   CTelnetView telnet;
//   telnet.ConnectServer("192.168.1.1", 23);
//   telnet.ReadLines();                                  // the greeting
//   if (telnet.FindLine("ogin:") != -1) ...
//   telnet.SendCmdAndWait("admin\r\n", "Password", 20000);
//   for (const std::string& line : telnet.m_arrLines) ... // what came back
//
// Commands are sent as given: callers end them with "\r\n". Time-outs and
// pauses are protocol milliseconds, scaled here (ZEL_TIME_SCALE). Nothing
// waits without a bound: reads take only what has arrived, every wait for an
// answer polls once a second until its time-out, connect and send have
// time-outs of their own.
//
// Telnet commands from the server are taken out of the text: requests are
// answered (telnet_options.h), the rest is ignored. The text that remains
// goes into the lines (telnet_lines.h). A read that answered requests waits
// up to NEGOTIATION_WAIT_MS for the server's next words, at most
// NEGOTIATION_ROUNDS times: a standard server asks in rounds and starts its
// login program only after the last answer.
//
// What a misbehaving server sends is bounded: one exchange keeps at most
// MAX_EXCHANGE_BYTES and a line without a line end at most MAX_OPEN_LINE
// bytes; beyond either the exchange fails with LastErrorText() saying so.
//
// A trace sink, when set, receives every line sent and received in readable
// form ("Telnet >> ...", "Telnet << ...", Telnet commands named); texts given
// to AddSecret are masked in it. Used by one thread; nothing throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/telnet/telnet_codes.h"
#include "protocol/telnet/telnet_options.h"
#include "transport/stream_connection.h"

namespace zel {

class CTelnetView {
 public:
  using TraceSink = std::function<void(const std::string& line)>;

  static constexpr std::size_t RECV_BUFFER_SIZE = 1024;
  // Protocol milliseconds.
  static constexpr std::uint32_t CONNECT_TIMEOUT_MS = 5000;
  static constexpr std::uint32_t CONNECT_PAUSE_MS = 90;
  static constexpr std::uint32_t SEND_TIMEOUT_MS = 5000;
  static constexpr std::uint32_t SEND_PAUSE_MS = 500;
  static constexpr std::uint32_t POLL_PAUSE_MS = 1000;
  static constexpr std::uint32_t NEGOTIATE_PAUSE_MS = 1000;
  static constexpr std::uint32_t NEGOTIATION_WAIT_MS = 300;
  static constexpr int NEGOTIATION_ROUNDS = 8;
  // What one exchange keeps of the server's output.
  static constexpr std::size_t MAX_EXCHANGE_BYTES = 1024 * 1024;
  static constexpr std::size_t MAX_OPEN_LINE = 64 * 1024;
  // Where the trace cuts a line (a position log drops lines of 1024 or more).
  static constexpr std::size_t TRACE_LINE_MAX = 900;
  static constexpr const char* SECRET_MASK = "******";

  CTelnetView();
  ~CTelnetView();
  CTelnetView(const CTelnetView&) = delete;
  CTelnetView& operator=(const CTelnetView&) = delete;

  // Empties the lines and connects to `host` (dotted quad) : `port`, replacing
  // any earlier connection. False when the connection cannot be made (refused,
  // unreachable within CONNECT_TIMEOUT_MS, bad address).
  bool ConnectServer(const std::string& host, std::uint16_t port);
  // Ends the connection and empties the lines; nothing when not connected.
  void CloseSocket();
  bool IsConnected() const { return m_Connection.IsOpen(); }

  // Replaces the lines with what has arrived, without waiting. False when
  // the server's output broke a limit or the connection broke.
  bool ReadLines();
  // Sends the command, pauses SEND_PAUSE_MS, then ReadLines. False when the
  // command could not be sent whole or the read failed.
  bool SendCmd(const std::string& command);
  // The index of the line holding `text`, or -1 (see FindTelnetLine).
  int FindLine(std::string_view text) const;
  // SendCmd, then polls every POLL_PAUSE_MS until a line holds `expected`;
  // the lines then hold everything received since the command, oldest
  // first. False when the command could not be sent, `timeoutMs` passed, the
  // server closed the connection or its output broke a limit.
  bool SendCmdAndWait(const std::string& command, std::string_view expected, std::uint32_t timeoutMs);
  // The login greeting of a server that negotiates options ("eZEL_ATP_NEW"):
  // the first read is dropped, the fixed requests IAC DO ECHO, then
  // IAC DO SUPPRESS-GO-AHEAD IAC DONT TERMINAL-TYPE are sent a pause apart,
  // then ReadLines.
  bool NegotiateAndReadLines();

  // Why the last operation failed (empty after a success).
  const std::string& LastErrorText() const { return m_strError; }
  // The server closed the connection (or it broke): no more text will come.
  bool PeerClosed() const { return m_bPeerClosed; }

  void SetTrace(TraceSink sink) { m_Trace = std::move(sink); }
  // Masks `secret` wherever it would appear in the trace (empty: ignored).
  void AddSecret(const std::string& secret);
  // `text` with every secret replaced by SECRET_MASK, for a caller's own log line.
  std::string Masked(std::string text) const;

  // The lines of the last read (accumulated by SendCmdAndWait), each
  // non-empty and ending in CR LF. Callers read them, for example to log
  // what the shell answered to a failed command.
  std::vector<std::string> m_arrLines;

 private:
  void ClearLines();
  // SendCmd without its closing trace.
  bool Send(const std::string& command);
  // Takes what has arrived, at most `maxChunks` receives of RECV_BUFFER_SIZE,
  // answering Telnet requests on the way, and adds its text to the lines;
  // `keepText` false drops the text.
  bool ReceiveAvailable(bool keepText, std::size_t maxChunks);
  // Scans one received chunk: its text is appended to `text`, the server's
  // commands are traced and answered. True when it answered.
  bool ScanChunk(const std::uint8_t* data, std::size_t length, std::string& text);
  bool SendRaw(const std::string& bytes);
  void SendOwnRequest(const std::string& bytes);
  bool Fail(const std::string& why);

  void Trace(const std::string& line) const;
  void TraceSent(std::string_view bytes) const;
  // Traces the lines not traced yet; an open last line only when `all`.
  void TraceLines(bool all);

  CStreamConnection m_Connection;
  std::uint8_t m_szBuffer[RECV_BUFFER_SIZE];
  CTelnetScanner m_Scanner;
  CTelnetOptionReplies m_Replies;
  bool m_bLastLineOpen = false;
  bool m_bPeerClosed = false;
  bool m_bInputFailed = false;       // a limit was broken in this exchange
  std::size_t m_nExchangeBytes = 0;  // received since the lines were emptied
  std::size_t m_nTracedLines = 0;
  std::string m_strHost;
  std::string m_strError;
  TraceSink m_Trace;
  std::vector<std::string> m_Secrets;
};

}  // namespace zel
