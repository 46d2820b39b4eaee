// zelctl discover: searches the LAN for terminals over the router control link
// and lists each one's MAC, address and version text. It only searches;
// address assignment belongs to the multi-position discovery.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "engine/discovery.h"
#include "platform/escape.h"
#include "platform/ipv4.h"
#include "protocol/router/router_control.h"
#include "transport/network_profile.h"

namespace zel::cli {
namespace {

struct DiscoverOptions {
  bool one = false;
  std::string gateway;
  bool json = false;
  bool verbose = false;
};

// One search result: the terminal's identity and the text it sent, kept together for printing.
struct Found {
  TerminalIdentity id;
  std::string text;
};

// Returns a null sink when not verbose, so the link traces nothing. Otherwise each control line
// goes to stderr, which keeps stdout free for the listing or the JSON.
RouterTraceSink TraceSink(bool verbose) {
  if (!verbose) return nullptr;
  return [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

void Note(bool verbose, const std::string& line) {
  if (verbose) std::fprintf(stderr, "%s%s\n", kTraceNote, line.c_str());
}

// One terminal, found as the one-click check finds it.
std::vector<Found> SearchOne(bool verbose) {
  Found found;
  // FindOneTerminal fills the identity and text in place. A failed search yields an empty list,
  // which RunDiscover turns into kExitFailed.
  if (!FindOneTerminal(found.id, found.text, TraceSink(verbose))) return {};
  return {found};
}

// Every terminal answering one search towards `broadcast`.
std::vector<Found> SearchAll(const Ipv4Address& broadcast, bool verbose) {
  Note(verbose, "search towards " + FormatIpv4(broadcast));
  // An empty TerminalIdentity aims the link at the broadcast address rather than at one terminal.
  // A link that fails to open is only noted in verbose mode; the search is still attempted.
  CRouterControl link(broadcast, TerminalIdentity{}, TraceSink(verbose));
  if (!link.IsOpened()) Note(verbose, "link not opened: " + link.LastErrorText());
  std::vector<TerminalIdentity> routers;
  std::vector<std::string> texts;
  link.FindAllRouters(routers, &texts);
  std::vector<Found> found;
  // Indexes texts in step with routers, so it relies on FindAllRouters filling both vectors to the
  // same length.
  for (std::size_t i = 0; i < routers.size(); ++i) found.push_back({routers[i], texts[i]});
  return found;
}

int RunDiscover(const DiscoverOptions& options) {
  // The default target is the profile's broadcast address. --gateway replaces it with its subnet
  // broadcast, as in a.b.c.d giving a.b.c.255. --one ignores it entirely, since SearchOne takes no
  // address.
  Ipv4Address broadcast = GetNetworkProfile().defaultBroadcast;
  if (!options.gateway.empty()) {
    Ipv4Address gateway{};
    // A malformed address stops the command before any search, with usage status 2.
    if (!ParseIpv4(options.gateway, gateway)) {
      std::fprintf(stderr, "discover: --gateway needs a dotted IPv4 address, got \"%s\"\n",
                   options.gateway.c_str());
      return kExitUsage;
    }
    broadcast = SubnetBroadcast(gateway);
  }
  const std::vector<Found> found = options.one ? SearchOne(options.verbose) : SearchAll(broadcast, options.verbose);

  if (options.json) {
    nlohmann::json terminals = nlohmann::json::array();
    for (const Found& f : found) {
      terminals.push_back({{"mac", f.id.MacText()}, {"ip", f.id.IpText()}, {"text", f.text}});
    }
    const nlohmann::json report = {{"terminals", terminals}};
    // The text is whatever the router sent: invalid UTF-8 is replaced, not thrown on.
    std::printf("%s\n", report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    for (const Found& f : found) {
      // The text is escaped because it comes raw from the router. The address column is padded to
      // 15, the width of a full dotted quad.
      std::printf("%s  %-15s  %s\n", f.id.MacText().c_str(), f.id.IpText().c_str(), EscapeForPrinting(f.text).c_str());
    }
    // The no-answer note goes to stderr, so stdout stays empty when nothing answered.
    if (found.empty()) std::fprintf(stderr, "discover: no terminal answered\n");
  }
  return found.empty() ? kExitFailed : kExitOk;
}

CommandRegistration reg([](CLI::App& app, int& exitStatus) {
  auto options = std::make_shared<DiscoverOptions>();
  auto* sub = app.add_subcommand(
      "discover",
      "Search the LAN for terminals over the router control link and list MAC, address and text.\n"
      "Without options: one search towards the network profile's default broadcast address,\n"
      "collecting every reply. Exit status: 0 when at least one terminal answered, 1 when none,\n"
      "2 on a usage error.");
  auto* one = sub->add_flag("--one", options->one,
                            "Find one terminal as the one-click window does: up to 3 searches towards the "
                            "default broadcast, then up to 3 towards the limited broadcast");
  auto* gateway = sub->add_option("--gateway", options->gateway,
                                  "Search the subnet of this gateway address (a.b.c.d -> a.b.c.255), "
                                  "collecting every reply");
  // --one picks its own broadcast targets, so CLI11 rejects it when given together with --gateway.
  one->excludes(gateway);
  sub->add_flag("--json", options->json,
                "Print one JSON object: {\"terminals\": [{\"mac\": \"00-11-22-33-44-55\", "
                "\"ip\": \"a.b.c.d\", \"text\": \"...\"}, ...]} (empty array when none answered)");
  sub->add_flag("-v,--verbose", options->verbose,
                "Print every control message sent (>>) and received (<<) on stderr");
  sub->callback([&exitStatus, options] { exitStatus = RunDiscover(*options); });
});

}  // namespace
}  // namespace zel::cli
