#pragma once
// The Telnet command bytes of the router's shell port, read out of a byte
// stream and shown readably. The client keeps no Telnet state of its own
// beyond refusing what the peer asks for (telnet_options.h); these are the
// codes it and the simulator need to name.
#include <cstdint>
#include <string>
#include <string_view>

namespace zel {

namespace telnet {
inline constexpr std::uint8_t SE = 240;
inline constexpr std::uint8_t NOP = 241;
inline constexpr std::uint8_t GA = 249;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t IAC = 255;

inline constexpr std::uint8_t OPT_BINARY = 0;
inline constexpr std::uint8_t OPT_ECHO = 1;
inline constexpr std::uint8_t OPT_SUPPRESS_GO_AHEAD = 3;
inline constexpr std::uint8_t OPT_TERMINAL_TYPE = 24;
}  // namespace telnet

// One command: IAC plus a command byte, an option byte for WILL/WONT/DO/DONT,
// and for a subnegotiation (IAC SB option ... IAC SE) its option and length.
struct TelnetCommand {
  std::uint8_t command = 0;
  std::uint8_t option = 0;
  std::size_t subLength = 0;  // SB only: the bytes between the option and IAC SE

  bool IsNegotiation() const { return command >= telnet::WILL && command <= telnet::DONT; }
  bool operator==(const TelnetCommand& other) const = default;
};

// Splits a byte stream, one byte at a time, into text and commands; a command
// cut between two reads is completed by the next. IAC IAC is one text byte 0xFF.
class CTelnetScanner {
 public:
  enum class Item {
    kNone,     // the byte belongs to a command not yet complete
    kText,     // the byte is text (`text`)
    kCommand,  // `command` is complete
  };

  Item Feed(std::uint8_t byte, std::uint8_t& text, TelnetCommand& command);
  void Reset() { *this = CTelnetScanner(); }

 private:
  enum class State { kText, kIac, kOption, kSubOption, kSub, kSubIac };
  State m_state = State::kText;
  TelnetCommand m_pending;
};

// "ECHO", "TERMINAL-TYPE", ... or the number.
std::string TelnetOptionName(std::uint8_t option);
// "IAC DO ECHO", "IAC GA", "IAC SB TERMINAL-TYPE (3 bytes) IAC SE".
std::string DescribeTelnetCommand(const TelnetCommand& command);
// The bytes as one readable line: text runs quoted (EscapeForPrinting),
// commands named, separated by blanks: IAC WILL ECHO "router login: ".
// A command cut off at the end is shown as its raw bytes.
std::string DescribeTelnetBytes(std::string_view bytes);

}  // namespace zel
