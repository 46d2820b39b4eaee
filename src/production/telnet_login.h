#pragma once
// LoginTelnet: the position's login to the router module's shell, retried
// within a time budget, with the workstation's ARP cache flushed after a
// connection that could not be made (the terminal may have changed address).
//
// The prompts by ZEL_TYPE:
//   greeting        login    password    after the password   then
//   0 eZEL (and any other value)
//   ReadLines       "ogin:"  "Password"  "#"                  "testmode" answered by "#"
//   1 eZEL_ATP
//   ReadLines       "ogin:"  "Password"  "ATP"                -
//   2 eZEL_ATP_NEW
//   NegotiateAndReadLines, then as 1
//
// Pauses and time-outs are protocol milliseconds, scaled (ZEL_TIME_SCALE).
// The budget is looked at before each attempt, so an attempt begun just
// before it ends runs to its own end.
//
// The password never reaches a log: the client masks it in its trace.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/log_sink.h"
#include "production/customized_info.h"
#include "protocol/telnet/telnet_view.h"

namespace zel {

inline constexpr std::uint32_t TELNET_LOGIN_BUDGET_MS = 60000;
inline constexpr std::uint32_t TELNET_ANSWER_TIMEOUT_MS = 20000;

struct TelnetLoginTarget {
  std::string host;         // the terminal's address, dotted quad
  std::uint16_t port = 23;  // the network profile's TELNET_PORT
  std::string login;        // TELNET_LOGIN
  std::string password;     // TELNET_PW
  int zelType = ZEL_TYPE_ATP_NEW;

  // The settings' credentials and type for `host`, on the profile's Telnet port.
  static TelnetLoginTarget From(const CustomizedInfoSetting& settings, const std::string& host);
};

// Closes and deletes any client in `telnet`, makes a new one and logs in.
// True: `telnet` holds the open, logged-in connection. False: the budget ran
// out; the connection is closed and one line in `log` says why.
// With LogVerbosity() >= LOG_VERBOSITY_TRAFFIC every line of the exchange
// goes to `log` as well, for as long as the client lives: `log` must outlive
// the client left in `telnet`.
bool LoginTelnet(std::unique_ptr<CTelnetView>& telnet, const TelnetLoginTarget& target, ILogSink* log);

}  // namespace zel
