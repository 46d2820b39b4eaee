// zelctl at --ip ADDR "COMMAND": one raw AT exchange with a terminal's
// wireless module over the diagnostic connection (device port of the network
// profile), printing the module's reply. A service-desk tool: it asks what the
// upgrade would ask (AT^SN, AT+CGMR, AT^PHYNUM? ...) without running anything.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "platform/ipv4.h"
#include "protocol/diag_caller.h"
#include "transport/network_profile.h"

namespace zel::cli {
namespace {

struct AtOptions {
  std::string ip;
  std::string command;
  std::string expect = "OK|ERROR";
  std::uint32_t timeoutMs = 7000;
  bool verbose = false;
};

// The command as typed, with the escapes \r and \n turned into CR and LF and
// a CR added unless it already ends a line.
std::string CommandBytes(const std::string& typed) {
  std::string bytes;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '\\' && i + 1 < typed.size() && (typed[i + 1] == 'r' || typed[i + 1] == 'n')) {
      bytes += typed[++i] == 'r' ? '\r' : '\n';
    } else {
      bytes += typed[i];
    }
  }
  if (!bytes.empty() && bytes.back() != '\r' && bytes.back() != '\n') bytes += '\r';
  return bytes;
}

// The reply for a terminal: without CRs and without the blank lines around it.
std::string Printable(const std::string& reply) {
  std::string text;
  for (char c : reply)
    if (c != '\r') text += c;
  const std::size_t first = text.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

int RunAt(const AtOptions& options) {
  Ipv4Address address{};
  if (!ParseIpv4(options.ip, address)) {
    std::fprintf(stderr, "zelctl at: not a dotted IPv4 address: %s\n", options.ip.c_str());
    return kExitUsage;
  }
  const std::string command = CommandBytes(options.command);
  if (command.empty()) {
    std::fprintf(stderr, "zelctl at: empty command\n");
    return kExitUsage;
  }
  CDiagCaller caller;
  if (options.verbose)
    caller.SetTrace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  const std::uint16_t port = GetNetworkProfile().devicePort;
  if (!caller.Connect(options.ip, port)) {
    std::fprintf(stderr, "zelctl at: no connection to %s:%u\n", options.ip.c_str(),
                 static_cast<unsigned>(port));
    return kExitFailed;
  }
  std::string reply;
  const bool answered = caller.AtExchange().ExecuteAtCommand(command, reply, options.expect, options.timeoutMs);
  caller.Disconnect();
  if (!answered) {
    std::fprintf(stderr, "zelctl at: no reply matching \"%s\" from %s\n", options.expect.c_str(),
                 options.ip.c_str());
    return kExitFailed;
  }
  std::printf("%s\n", Printable(reply).c_str());
  return kExitOk;
}

CommandRegistration reg([](CLI::App& app, int& exitStatus) {
  auto options = std::make_shared<AtOptions>();
  auto* at = app.add_subcommand(
      "at", "Send one AT command to a terminal's wireless module and print its reply");
  at->add_option("--ip", options->ip, "Terminal address (dotted IPv4)")->required();
  at->add_option("COMMAND", options->command,
                 "AT command; a CR is added, \\r and \\n in the text are line ends")
      ->required();
  at->add_option("--expect", options->expect,
                 "Pattern that ends the reply, searched in the upper-cased reply")
      ->capture_default_str();
  at->add_option("--timeout", options->timeoutMs, "Reply time-out per attempt, ms (3 attempts)")
      ->capture_default_str()
      ->check(CLI::Range(1u, 600000u));
  at->add_flag("--verbose,-v", options->verbose, "Show the exchange on stderr");
  at->callback([&exitStatus, options] { exitStatus = RunAt(*options); });
});

}  // namespace
}  // namespace zel::cli
