/*
 * Turns argv into SimOptions with CLI11, attaching a help text, a range check or default note to
 * each flag, then applies the two checks that CLI11 cannot express (the TAC and the board prefix).
 * The options are only read and checked here; turning them into terminals, faults and listeners
 * happens in the simulator's Run.
 */
#include "sim_options.h"

#include <CLI/CLI.hpp>

#include "fault_plan.h"

namespace zel::termsim {

// Any option left off the command line keeps the value SimOptions already holds, so the struct's
// initialisers are the real defaults. Each failure path sets `exitCode` before returning false,
// and the caller exits with it.
bool ParseCommandLine(int argc, char** argv, SimOptions& o, int& exitCode) {
  CLI::App app{
      "zel-termsim: emulates terminals (router module and wireless module) on loopback, the\n"
      "device side of the UDP control link and the TCP upgrade/diagnostic link on the\n"
      "device port, and the router's shell on the Telnet port. Prints \"READY port=P\n"
      "telnet_port=Q\" once it listens (Q 0: no shell); writes the report on exit (also on\n"
      "SIGTERM/SIGINT).",
      "zel-termsim"};
  // CLI11 rejects a value outside 1..1024 as a parse error, which lands in the catch below with a
  // usage message.
  app.add_option("--terminals,-n", o.terminals, "number of terminals (1..1024)")
      ->check(CLI::Range(1, 1024));
  // One seed drives both the generated identities and the random faults, so the same seed replays
  // the same run.
  app.add_option("--seed", o.seed, "seed of the generated identities and of random faults");
  app.add_option("--base-ip", o.baseIp,
                 "default address of every terminal (default: the profile's DEFAULT_ROUTER_IP)");
  // A flag only sets true; without it, every terminal starts on the same base address.
  app.add_flag("--distinct", o.distinct, "terminal i starts at base+i instead of sharing the base");
  app.add_option("--router-version", o.routerVersion, "router version text (search replies)");
  app.add_option("--wireless-version", o.wirelessVersion, "wireless version (AT+CGMR)");
  app.add_option("--new-router-version", o.newRouterVersion,
                 "router version after a flashed image (default: unchanged)");
  app.add_option("--new-wireless-version", o.newWirelessVersion,
                 "wireless version after a complete download and reset (default: unchanged)");
  app.add_option("--tac", o.tac, "first 8 digits of the generated IMEIs");
  app.add_option("--board-prefix", o.boardPrefix, "first 6 characters of the board serials");
  // Only 0, 1 and 2 pass the check.
  app.add_option("--sim-state", o.simState, "SIM state reported by AT^RSIM? (0..2)")
      ->check(CLI::Range(0, 2));
  app.add_option("--flash-ms", o.flashMs, "router flash delay before the result packet (scaled)");
  app.add_option("--erase-ms", o.eraseMs, "NVRAM erase delay before its echo (scaled)");
  app.add_option("--switch-ms", o.switchMs, "downloader switch delay (scaled)");
  app.add_option("--reboot-ms", o.rebootMs, "wireless module restart time after a reset (scaled)");
  app.add_option("--nvbackup-ms", o.nvBackupMs, "AT^NVBACKUP duration (scaled)");
  // The range admits 0 (pick a free port) but not -1; -1 is reachable only as the default, meaning
  // "use the profile's port".
  app.add_option("--port", o.port,
                 "device port for UDP and TCP; 0 picks a free one (default: the profile's "
                 "DEVICE_PORT)")
      ->check(CLI::Range(0, 65535));
  // Left at -1, the shell is optional and skipped with a notice when its port cannot be bound; any
  // value given here makes a bind failure fatal in Start.
  app.add_option("--telnet-port", o.telnetPort,
                 "Telnet port of the router shells; 0 picks a free one (default: the profile's "
                 "TELNET_PORT, left out with a notice when it cannot be bound)")
      ->check(CLI::Range(0, 65535));
  // The check accepts any 0..255, not only the variants listed in the help.
  app.add_option("--zel-type", o.zelType,
                 "the shells' variant: 0 eZEL, 1 eZEL_ATP, 2 eZEL_ATP_NEW, 3 eZEL with IMEI "
                 "(prompts, option bytes, commands; per terminal: \"zel_type\" in --config)")
      ->check(CLI::Range(0, 255));
  app.add_option("--telnet-login", o.telnetLogin, "user name the shells accept");
  app.add_option("--telnet-password", o.telnetPassword, "password the shells accept");
  // A vector target makes the option repeatable: each occurrence appends one PREFIX=ANSWER text,
  // parsed later by ParseShellAnswer.
  app.add_option("--shell-answer", o.shellAnswers,
                 "PREFIX=ANSWER: a shell line starting with PREFIX is answered with ANSWER (\\r \\n "
                 "\\t \\\\ decoded) before the prompt; the longest prefix wins; \\= is an '=' of "
                 "the prefix (repeatable)");
  app.add_option("--shell-answers", o.shellAnswersFile,
                 "file of PREFIX=ANSWER lines (blank lines and '#' comments skipped)");
  app.add_option("--report", o.reportPath, "write the JSON report to this file at exit");
  app.add_option("--config", o.configPath,
                 "JSON file with per-terminal overrides: {\"terminals\": [{\"index\": 0, \"mac\": "
                 "..., \"address\": ..., \"router_version\", \"wireless_version\", "
                 "\"new_router_version\", \"new_wireless_version\", \"mobile_sn\", \"board_sn\", "
                 "\"imei\", \"sim_state\", \"zel_type\", \"mode\"}]}");
  app.add_option("--netns", o.netns,
                 "allow addresses outside 127.0.0.0/8: asserts this process runs in network "
                 "namespace NAME");
  app.add_option("--record", o.recordDir, "write each connection's traffic to a trace in DIR");
  app.add_option("--expect-router", o.expectRouter,
                 "router package the terminals should receive: the report marks each router unit "
                 "\"matches_package\" and each terminal's \"package_received\"");
  app.add_option("--expect-wireless", o.expectWireless, "wireless package, likewise");
  // Each repeated --fault appends its raw text; the simulator parses and range-checks them after
  // parsing.
  app.add_option("--fault", o.faults, "inject a fault: KIND[:TERMINAL][:PARAM] (repeatable)");
  app.add_flag("--quiet,-q", o.quiet, "no event lines on the console");
  app.add_flag("--verbose,-v", o.verbose, "print every packet in readable form");
  // The footer appends the fault kinds and the environment variables to --help output.
  app.footer(CFaultPlan::HelpText() +
             "\nEnvironment: ZEL_TIME_SCALE scales every delay; ZEL_DEFAULT_ROUTER_IP,\n"
             "ZEL_DEFAULT_BROADCAST, ZEL_LIMITED_BROADCAST, ZEL_DEVICE_PORT, ZEL_TELNET_PORT give\n"
             "the network profile (all addresses must be loopback unless --netns).");
  // On --help or a usage error CLI11 throws a ParseError; app.exit prints the help or the message
  // and returns the exit code (0 for help, nonzero for an error).
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    exitCode = app.exit(e);
    return false;
  }
  // Exactly 8 decimal digits: "3569960" (7 characters) and "3569960A" (a letter) are both rejected
  // with exit code 2.
  if (o.tac.size() != 8 || o.tac.find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr, "zel-termsim: --tac must be 8 digits\n");
    exitCode = 2;
    return false;
  }
  // Exactly 6 ASCII letters or digits, either case; "ZB-123" fails on the '-'.
  if (o.boardPrefix.size() != 6 ||
      o.boardPrefix.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
          std::string::npos) {
    std::fprintf(stderr, "zel-termsim: --board-prefix must be 6 letters or digits\n");
    exitCode = 2;
    return false;
  }
  // Reached only when parsing and both checks succeed.
  return true;
}

}  // namespace zel::termsim
