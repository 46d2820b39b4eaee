/*
 * Turns raw Telnet bytes into text and commands, and names them for trace lines.
 * CTelnetScanner::Feed is a state machine that takes one byte per call. Its state and pending
 * command persist between calls, so a command split across two reads completes on the next call.
 * DescribeTelnetCommand builds on TelnetOptionName, and DescribeTelnetBytes runs its own scanner
 * over a whole buffer, joining quoted text runs and named commands with blanks.
 */
#include "protocol/telnet/telnet_codes.h"

#include "platform/escape.h"

namespace zel {

// Each call consumes exactly one byte and reports at most one item. `text` is written only for
// kText and `command` only for kCommand, so neither holds anything meaningful after kNone.
CTelnetScanner::Item CTelnetScanner::Feed(std::uint8_t byte, std::uint8_t& text, TelnetCommand& command) {
  using namespace telnet;
  switch (m_state) {
    case State::kText:
      if (byte == IAC) {
        m_state = State::kIac;
        return Item::kNone;
      }
      text = byte;
      return Item::kText;
    case State::kIac:
      if (byte == IAC) {
        m_state = State::kText;
        text = byte;
        return Item::kText;
      }
      m_pending = TelnetCommand{byte, 0, 0};
      // WILL, WONT, DO and DONT are 251 to 254, so one range check finds the four commands that
      // carry an option byte.
      if (byte >= WILL && byte <= DONT) {
        m_state = State::kOption;
        return Item::kNone;
      }
      if (byte == SB) {
        m_state = State::kSubOption;
        return Item::kNone;
      }
      // Any other command byte (NOP, GA, an SE outside a subnegotiation, and so on) is complete at
      // once, with option 0.
      m_state = State::kText;
      command = m_pending;
      return Item::kCommand;
    case State::kOption:
      m_pending.option = byte;
      m_state = State::kText;
      command = m_pending;
      return Item::kCommand;
    case State::kSubOption:
      // The first byte after SB is the option, and subLength counts only the bytes after it: IAC
      // SB 24 1 IAC SE ends with option 24 and subLength 1.
      m_pending.option = byte;
      m_state = State::kSub;
      return Item::kNone;
    case State::kSub:
      if (byte == IAC) {
        m_state = State::kSubIac;
      } else {
        ++m_pending.subLength;
      }
      return Item::kNone;
    case State::kSubIac:
      if (byte == SE) {
        m_state = State::kText;
        command = m_pending;
        return Item::kCommand;
      }
      // IAC IAC inside a subnegotiation is one data byte; anything else is
      // a malformed subnegotiation that keeps going until IAC SE.
      ++m_pending.subLength;
      m_state = State::kSub;
      return Item::kNone;
  }
  return Item::kNone;
}

std::string TelnetOptionName(std::uint8_t option) {
  switch (option) {
    case 0: return "BINARY";
    case 1: return "ECHO";
    case 3: return "SUPPRESS-GO-AHEAD";
    case 5: return "STATUS";
    case 6: return "TIMING-MARK";
    case 24: return "TERMINAL-TYPE";
    case 31: return "WINDOW-SIZE";
    case 32: return "TERMINAL-SPEED";
    case 33: return "FLOW-CONTROL";
    case 34: return "LINEMODE";
    case 35: return "X-DISPLAY-LOCATION";
    case 36: return "OLD-ENVIRON";
    case 37: return "AUTHENTICATION";
    case 38: return "ENCRYPT";
    case 39: return "NEW-ENVIRON";
    // Options not listed fall back to their decimal number, so option 200 gives "200".
    default: return std::to_string(option);
  }
}

std::string DescribeTelnetCommand(const TelnetCommand& command) {
  using namespace telnet;
  switch (command.command) {
    case WILL: return "IAC WILL " + TelnetOptionName(command.option);
    case WONT: return "IAC WONT " + TelnetOptionName(command.option);
    case DO: return "IAC DO " + TelnetOptionName(command.option);
    case DONT: return "IAC DONT " + TelnetOptionName(command.option);
    case SB:
      return "IAC SB " + TelnetOptionName(command.option) + " (" + std::to_string(command.subLength) +
             " bytes) IAC SE";
    case NOP: return "IAC NOP";
    case GA: return "IAC GA";
    // Commands without a name here are shown by number; an SE outside a subnegotiation gives "IAC
    // 240".
    default: return "IAC " + std::to_string(command.command);
  }
}

std::string DescribeTelnetBytes(std::string_view bytes) {
  std::string out;
  std::string text;
  // Index of the first kNone byte of the command in progress, kept so that a command the buffer
  // cuts off can be shown raw.
  std::size_t commandStart = 0;  // where the command being read began
  auto flushText = [&] {
    if (text.empty()) return;
    if (!out.empty()) out += ' ';
    out += QuoteForPrinting(text);
    text.clear();
  };
  CTelnetScanner scanner;
  bool inCommand = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::uint8_t byte = 0;
    TelnetCommand command;
    // A local scanner, so describing bytes never disturbs the state of a scanner that reads the
    // live stream.
    switch (scanner.Feed(static_cast<std::uint8_t>(bytes[i]), byte, command)) {
      case CTelnetScanner::Item::kText:
        inCommand = false;
        text.push_back(static_cast<char>(byte));
        break;
      case CTelnetScanner::Item::kCommand:
        inCommand = false;
        flushText();
        if (!out.empty()) out += ' ';
        out += DescribeTelnetCommand(command);
        break;
      case CTelnetScanner::Item::kNone:
        if (!inCommand) commandStart = i;
        inCommand = true;
        break;
    }
  }
  // A command still open at the end goes into the text run as raw bytes: "ab" IAC WILL gives the
  // three-byte command tail quoted together with "ab".
  if (inCommand) text.append(bytes.substr(commandStart));
  flushText();
  // Only empty input leaves `out` empty; it is shown as the two characters "" rather than as
  // nothing.
  return out.empty() ? "\"\"" : out;
}

}  // namespace zel
