// Finding terminals before a run: the one terminal on a service-desk bench, or
// every terminal on a station's subnet, each given an address of its own.
#include <array>
#include <string>
#include <vector>

#include "engine/arp_cache.h"
#include "engine/download_manager.h"
#include "engine/position_log.h"
#include "package/firmware_package.h"
#include "platform/clock.h"
#include "platform/string_table.h"
#include "production/at_commands.h"
#include "protocol/router/router_control.h"
#include "protocol/wireless/diag_caller.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

constexpr int kSearchAttemptsPerAddress = 3;
constexpr std::uint32_t kSearchRetryPauseMs = 100;
constexpr int kFirstFreeOctet = 201;
constexpr int kLastFreeOctet = 254;
constexpr int kResultConnectFailed = 119;
constexpr int kStrArpFlushFailed = 1002;

bool SearchOnce(const std::string& broadcast, TerminalIdentity& found, std::string& text) {
  CRouterControl link(broadcast, TerminalIdentity{});
  return link.FindRouter(found.mac, found.ip, &text);
}

// Addresses that no terminal may keep on the station's subnet.
bool MustMove(const Ipv4Address& ip, const Ipv4Address& gateway, const std::vector<TerminalIdentity>& kept) {
  const Ipv4Address subnetBroadcast{gateway[0], gateway[1], gateway[2], 255};
  const Ipv4Address limited{255, 255, 255, 255};
  if (ip == gateway || ip == subnetBroadcast || ip == limited) return true;
  for (const TerminalIdentity& other : kept) {
    if (other.ip == ip) return true;
  }
  return false;
}

}  // namespace

bool CDownloadManager::DiscoverRouter(std::string& version) {
  const NetworkProfile& profile = GetNetworkProfile();
  for (const std::string& broadcast : {profile.defaultBroadcast, profile.limitedBroadcast}) {
    for (int attempt = 0; attempt < kSearchAttemptsPerAddress; ++attempt) {
      TerminalIdentity found;
      std::string text;
      if (SearchOnce(broadcast, found, text)) {
        m_Positions.assign(1, found);
        version = text;
        return true;
      }
      PauseMs(kSearchRetryPauseMs);
    }
  }
  return false;
}

bool CDownloadManager::DiscoverAll(const std::string& gateway, std::vector<std::string>* notes) {
  Ipv4Address gatewayIp{};
  if (!ParseIpv4Address(gateway, gatewayIp)) {
    if (notes != nullptr) notes->push_back("the gateway address " + gateway + " is not a dotted IPv4 address");
    return false;
  }
  const Ipv4Address subnetBroadcast{gatewayIp[0], gatewayIp[1], gatewayIp[2], 255};

  std::vector<TerminalIdentity> found;
  {
    CRouterControl search(subnetBroadcast, TerminalIdentity{});
    if (!search.FindAllRouters(found)) return false;
  }

  m_Positions.clear();
  std::array<bool, 256> used{};
  for (TerminalIdentity terminal : found) {
    if (MustMove(terminal.ip, gatewayIp, m_Positions)) {
      int octet = kFirstFreeOctet;
      while (octet <= kLastFreeOctet && used[static_cast<std::size_t>(octet)]) ++octet;
      if (octet > kLastFreeOctet) {
        // Every address from .201 to .254 is taken: this terminal cannot get one.
        if (notes != nullptr) {
          notes->push_back(terminal.MacText() + ": no free address left in .201 to .254");
        }
        continue;
      }
      const Ipv4Address newIp{gatewayIp[0], gatewayIp[1], gatewayIp[2], static_cast<std::uint8_t>(octet)};
      // The offered address is spent whatever the outcome: a router whose echo
      // was lost has usually taken it, and handing it to the next terminal
      // would put two units on one address.
      used[static_cast<std::size_t>(octet)] = true;
      CRouterControl assign(subnetBroadcast, terminal);
      if (!assign.SetRouterIp(newIp, terminal)) {
        if (notes != nullptr) {
          TerminalIdentity moved = terminal;
          moved.ip = newIp;
          notes->push_back(terminal.MacText() + ": did not take the address " + moved.IpText());
        }
        continue;
      }
      terminal.ip = newIp;
    }
    used[terminal.ip[3]] = true;
    m_Positions.push_back(terminal);
  }
  if (m_Positions.empty()) return false;
  // Addresses may have moved: drop what the workstation remembers of them.
  if (!FlushArpCache() && notes != nullptr) notes->push_back(LoadText(kStrArpFlushFailed));
  return true;
}

int CDownloadManager::ReadWirelessVersion(std::string& version) {
  // A log that is never opened: the version check writes no file.
  CPositionLog silent;
  CDiagCaller caller(&silent);
  if (m_Positions.empty() || !caller.Connect(GetPosition(0).IpText())) return kResultConnectFailed;
  if (IsPackageLoaded(PACKAGE_WIRELESS)) {
    std::string answer;
    if (!caller.AT_QueryVersion(answer)) answer.clear();
    version = answer;
  }
  caller.Disconnect();
  return 0;
}

}  // namespace zel
