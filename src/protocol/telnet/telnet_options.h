#pragma once
// Answers to the option requests of the terminal's Telnet server.
//
// The client negotiates nothing of its own beyond the fixed requests of the
// login (NegotiateAndReadLines). A standard Telnet server, though, waits for
// an answer to each option it asks about before it starts the login program;
// left unanswered it never shows the login prompt. So every request gets the
// one answer that is always allowed, a refusal (DO x: WONT x; WILL x: DONT x),
// except that the server may echo and suppress go-ahead (WILL ECHO and
// WILL SUPPRESS-GO-AHEAD: DO), the two options the client itself asks for.
// Each option is answered at most once per connection and a refusal is never
// answered, so no exchange of answers can loop and a flood of requests
// produces a bounded reply.
#include <bitset>
#include <cstdint>
#include <string>

#include "protocol/telnet/telnet_codes.h"

namespace zel {

class CTelnetOptionReplies {
 public:
  // The bytes to send for one command from the server (empty: nothing).
  std::string Answer(const TelnetCommand& command);
  // The client sent IAC `command` `option` itself: the server's agreement
  // needs no answer.
  void NoteSent(std::uint8_t command, std::uint8_t option);
  void Reset();

 private:
  std::bitset<256> m_peerOptionSettled;  // DO or DONT sent for the server's option
  std::bitset<256> m_ownOptionSettled;   // WONT sent for the client's option
};

}  // namespace zel
