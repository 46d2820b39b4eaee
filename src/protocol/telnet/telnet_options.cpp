/*
 * Decides the single reply to each option request from the server. It keeps one settled flag per
 * option in each direction, so no option is answered twice on one connection.
 */
#include "protocol/telnet/telnet_options.h"

namespace zel {

std::string CTelnetOptionReplies::Answer(const TelnetCommand& command) {
  using namespace telnet;
  const std::uint8_t option = command.option;
  // A repeated WILL, a repeated DO, and every WONT or DONT fall through to the empty reply.
  if (command.command == WILL && !m_peerOptionSettled[option]) {
    m_peerOptionSettled[option] = true;
    const bool wanted = option == OPT_ECHO || option == OPT_SUPPRESS_GO_AHEAD;
    return std::string{static_cast<char>(IAC), static_cast<char>(wanted ? DO : DONT), static_cast<char>(option)};
  }
  if (command.command == DO && !m_ownOptionSettled[option]) {
    m_ownOptionSettled[option] = true;
    return std::string{static_cast<char>(IAC), static_cast<char>(WONT), static_cast<char>(option)};
  }
  return {};
}

// Marks options the client raised itself, so the server's matching WILL or DO gets no second
// reply.
void CTelnetOptionReplies::NoteSent(std::uint8_t command, std::uint8_t option) {
  if (command == telnet::DO || command == telnet::DONT) m_peerOptionSettled[option] = true;
  if (command == telnet::WILL || command == telnet::WONT) m_ownOptionSettled[option] = true;
}

void CTelnetOptionReplies::Reset() {
  m_peerOptionSettled.reset();
  m_ownOptionSettled.reset();
}

}  // namespace zel
