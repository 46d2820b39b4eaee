/*
 * Finds terminals over the router control link before a run. FindOneTerminal searches the
 * profile's two broadcast addresses in turn, with retries, and stops at the first router that
 * answers; DiscoverRouter makes that terminal the engine's only position. DiscoverAll searches the
 * gateway's subnet broadcast once and keeps each terminal whose address is free. It moves the
 * others to the first unused last octet from 201 to 254, stores what remains as the positions,
 * then flushes the workstation's ARP cache.
 */
#include "engine/discovery.h"

#include <array>

#include "transport/arp_cache.h"
#include "platform/clock.h"
#include "text/string_table.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

constexpr int kSearchAttemptsPerAddress = 3;
constexpr std::uint32_t kSearchRetryPauseMs = 100;
// The range DiscoverAll hands out to moved terminals, both bounds included: 54 addresses.
constexpr int kFirstFreeOctet = 201;
constexpr int kLastFreeOctet = 254;

void Note(const RouterTraceSink& trace, const std::string& line) {
  if (trace) trace(kTraceNote + line);
}

// Addresses that no terminal may keep on the station's subnet.
bool MustMove(const Ipv4Address& ip, const Ipv4Address& gateway, const std::vector<TerminalIdentity>& kept) {
  // The first terminal found at an address keeps it; a later one at the same address is moved,
  // since `kept` holds only terminals already accepted.
  if (ip == gateway || ip == SubnetBroadcast(gateway) || ip == kLimitedBroadcast) return true;
  for (const TerminalIdentity& other : kept) {
    if (other.ip == ip) return true;
  }
  return false;
}

}  // namespace

bool FindOneTerminal(TerminalIdentity& found, std::string& text, const RouterTraceSink& trace) {
  const NetworkProfile& profile = GetNetworkProfile();
  for (const Ipv4Address& broadcast : {profile.defaultBroadcast, profile.limitedBroadcast}) {
    for (int attempt = 1; attempt <= kSearchAttemptsPerAddress; ++attempt) {
      Note(trace, "search towards " + FormatIpv4(broadcast) + ", attempt " + std::to_string(attempt));
      {
        // The link lives only inside this block, so it is gone before the pause and each attempt
        // opens a fresh one.
        CRouterControl link(broadcast, TerminalIdentity{}, trace);
        if (link.FindRouter(found.mac, found.ip, &text)) return true;
        Note(trace, "no terminal: " + link.LastErrorText());
      }
      PauseMs(kSearchRetryPauseMs);
    }
  }
  return false;
}

bool DiscoverRouter(CDownloadManager& engine, std::string& version) {
  TerminalIdentity found;
  std::string text;
  if (!FindOneTerminal(found, text)) return false;
  engine.SetPositions({found});
  version = text;
  return true;
}

bool DiscoverAll(CDownloadManager& engine, const std::string& gateway, std::vector<std::string>* notes) {
  Ipv4Address gatewayIp{};
  if (!ParseIpv4(gateway, gatewayIp)) {
    if (notes != nullptr) notes->push_back("the gateway address " + gateway + " is not a dotted IPv4 address");
    return false;
  }
  const Ipv4Address subnetBroadcast = SubnetBroadcast(gatewayIp);

  std::vector<TerminalIdentity> found;
  {
    CRouterControl search(subnetBroadcast, TerminalIdentity{});
    // A failed search returns before SetPositions, so the engine keeps its earlier positions.
    if (!search.FindAllRouters(found)) return false;
  }

  std::vector<TerminalIdentity> positions;
  // Last octets already held, either by a kept terminal or by an address offered to a moved one.
  std::array<bool, 256> used{};
  for (TerminalIdentity terminal : found) {
    if (MustMove(terminal.ip, gatewayIp, positions)) {
      int octet = kFirstFreeOctet;
      while (octet <= kLastFreeOctet && used[static_cast<std::size_t>(octet)]) ++octet;
      if (octet > kLastFreeOctet) {
        // Every address from .201 to .254 is taken: this terminal cannot get one.
        if (notes != nullptr) notes->push_back(terminal.MacText() + ": no free address left in .201 to .254");
        continue;
      }
      const Ipv4Address newIp{gatewayIp[0], gatewayIp[1], gatewayIp[2], static_cast<std::uint8_t>(octet)};
      // The offered address is spent whatever the outcome: a router whose echo
      // was lost has usually taken it, and handing it to the next terminal
      // would put two units on one address.
      used[static_cast<std::size_t>(octet)] = true;
      CRouterControl assign(subnetBroadcast, terminal);
      // A terminal that refuses is dropped from the positions, but its octet stays marked.
      if (!assign.SetRouterIp(newIp, terminal)) {
        if (notes != nullptr) notes->push_back(terminal.MacText() + ": did not take the address " + FormatIpv4(newIp));
        continue;
      }
      terminal.ip = newIp;
    }
    used[terminal.ip[3]] = true;
    positions.push_back(terminal);
  }
  engine.SetPositions(std::move(positions));
  // The positions are replaced even when the list is empty, so a search that keeps no terminal
  // clears any earlier list and skips the flush.
  if (engine.GetPositionCount() == 0) return false;
  // Addresses may have moved: drop what the workstation remembers of them.
  if (!FlushArpCache() && notes != nullptr) notes->push_back(LoadText(TEXT_ARP_FLUSH_FAILED));
  return true;
}

}  // namespace zel
