/*
 * Builds the network profile from environment variables and the settings file, and keeps the one
 * in force for the process. Lookup finds a key's raw text, taking the environment before the file.
 * ReadAddress and ReadPort turn that text into fields of a default-built NetworkProfile and
 * describe each rejection. GetNetworkProfile loads the profile once and publishes a pointer to it.
 * ReloadNetworkProfile appends a fresh profile and publishes that instead.
 */
#include "transport/network_profile.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <set>

#include "platform/environment.h"
#include "platform/ipv4.h"
#include "platform/profile_file.h"

namespace zel {
namespace {

// origin names the environment variable, or reads "path [Network] key" when the file was
// consulted, even if the key was absent there.
struct Source {
  std::optional<std::string> value;
  std::string origin;  // where the value came from, for the problem report
};

// The environment wins over the file. `emptyMeansSet`: an empty variable is a
// value of its own instead of "unset".
Source Lookup(const std::string& profilePath, const char* key, bool emptyMeansSet) {
  const std::string envName = std::string(NETWORK_ENV_PREFIX) + key;
  const std::optional<std::string> env = EnvironmentValue(envName);
  // An empty variable falls through to the file unless emptyMeansSet is true; with it,
  // ZEL_ARP_FLUSH_COMMAND set to "" yields an empty value.
  if (env && (!env->empty() || emptyMeansSet)) return {*env, envName};
  Source s{std::nullopt, profilePath + " [" + NETWORK_SECTION + "] " + key};
  std::string fromFile;
  if (ReadProfileString(profilePath, NETWORK_SECTION, key, fromFile)) {
    s.value = std::move(fromFile);
  } else if (emptyMeansSet && LookupProfileString(profilePath, NETWORK_SECTION, key)) {
    s.value = std::string();  // present and empty
  }
  return s;
}

void ReadAddress(const std::string& profilePath, const char* key, Ipv4Address& field,
                 std::vector<std::string>* problems) {
  Source s = Lookup(profilePath, key, false);
  if (!s.value) return;
  // The report quotes whatever field holds after the failed parse as the value in use.
  if (!ParseIpv4(*s.value, field) && problems != nullptr) {
    problems->push_back(s.origin + " = \"" + *s.value + "\" is not a dotted IPv4 address; using " +
                        FormatIpv4(field));
  }
}

void ReadPort(const std::string& profilePath, const char* key, std::uint16_t& field,
              std::vector<std::string>* problems) {
  Source s = Lookup(profilePath, key, false);
  if (!s.value) return;
  const std::string& text = *s.value;
  unsigned long value = 0;
  // Allowing at most five digits keeps value below 100000, so the loop cannot overflow. For
  // example, "123456" fails here, "12a" fails in the loop, and "70000" passes both but fails the
  // range test.
  bool ok = !text.empty() && text.size() <= 5;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  // Zero is rejected as well. On any rejection, field keeps its previous value.
  if (ok && value >= 1 && value <= 65535) {
    field = static_cast<std::uint16_t>(value);
  } else if (problems != nullptr) {
    problems->push_back(s.origin + " = \"" + text + "\" is not a port 1..65535; using " +
                        std::to_string(field));
  }
}

std::mutex g_csNetworkProfile;
std::atomic<const NetworkProfile*> g_pProfile{nullptr};
// Every profile ever loaded stays alive: callers may hold references across a reload.
std::list<NetworkProfile> g_profiles;
// Texts of problems already printed, so a reload repeats no report.
std::set<std::string> g_reported;

const NetworkProfile* LoadLocked() {
  std::vector<std::string> problems;
  g_profiles.push_back(LoadNetworkProfile(&problems));
  for (const std::string& p : problems) {
    if (g_reported.insert(p).second) std::fprintf(stderr, "zel: network profile: %s\n", p.c_str());
  }
  const NetworkProfile* profile = &g_profiles.back();
  // The release store pairs with the acquire loads in GetNetworkProfile, so a reader that sees the
  // pointer also sees the fully built profile.
  g_pProfile.store(profile, std::memory_order_release);
  return profile;
}

}  // namespace

NetworkProfile LoadNetworkProfile(std::vector<std::string>* problems) {
  const std::string path = AppProfilePath();
  NetworkProfile profile;
  ReadAddress(path, "DEFAULT_ROUTER_IP", profile.defaultRouterIp, problems);
  ReadAddress(path, "DEFAULT_BROADCAST", profile.defaultBroadcast, problems);
  ReadAddress(path, "LIMITED_BROADCAST", profile.limitedBroadcast, problems);
  ReadPort(path, "DEVICE_PORT", profile.devicePort, problems);
  ReadPort(path, "TELNET_PORT", profile.telnetPort, problems);
  Source arp = Lookup(path, "ARP_FLUSH_COMMAND", true);
  if (arp.value) profile.arpFlushCommand = *arp.value;
  return profile;
}

const NetworkProfile& GetNetworkProfile() {
  // Lock-free fast path. The second load, under the lock, stops two first callers from both
  // loading.
  if (const NetworkProfile* p = g_pProfile.load(std::memory_order_acquire)) return *p;
  std::lock_guard<std::mutex> lock(g_csNetworkProfile);
  if (const NetworkProfile* p = g_pProfile.load(std::memory_order_acquire)) return *p;
  return *LoadLocked();
}

void ReloadNetworkProfile() {
  std::lock_guard<std::mutex> lock(g_csNetworkProfile);
  LoadLocked();
}

}  // namespace zel
