// The router control link and zelctl discover against the terminal simulator:
// both sides of the control protocol meet on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/clock.h"
#include "protocol/router/router_control.h"
#include "support/process_runner.h"
#include "support/termsim_harness.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

class RouterTermsim : public ::testing::Test {
 protected:
  void StartSim(const std::vector<std::string>& args) {
    // Generous compared with loopback delays, small compared with the real time-outs.
    m_sim.SetTimeScale("0.2");
    // GTEST_SKIP inside a helper only returns from the helper, so every caller checks IsSkipped()
    // right after.
    if (!m_sim.Start(args)) GTEST_SKIP() << m_sim.Error();
  }
  test::CTermSimHarness m_sim;
};

// Discovery can answer in any order, so the addresses are sorted before they are compared with a
// fixed list.
std::vector<std::string> Ips(const std::vector<TerminalIdentity>& routers) {
  std::vector<std::string> ips;
  for (const TerminalIdentity& r : routers) ips.push_back(r.IpText());
  std::sort(ips.begin(), ips.end());
  return ips;
}

TEST_F(RouterTermsim, SearchesAndDiscoverListEveryTerminal) {
  StartSim({"--terminals", "3", "--distinct", "--router-version", "R740 1.2.3"});
  if (IsSkipped()) return;
  std::vector<TerminalIdentity> routers;
  std::vector<std::string> texts;
  {
    // The block destroys this link before the next CRouterControl is built.
    CRouterControl link(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
    ASSERT_TRUE(link.FindAllRouters(routers, &texts)) << link.LastErrorText();
  }
  EXPECT_EQ(Ips(routers), (std::vector<std::string>{"127.77.1.1", "127.77.1.2", "127.77.1.3"}));
  EXPECT_EQ(texts, std::vector<std::string>(3, "R740 1.2.3"));

  MacAddress mac{};
  Ipv4Address ip{};
  std::string text;
  // FindRouter through the limited broadcast reports a single router; it must be one of the three
  // listed above.
  CRouterControl one(GetNetworkProfile().limitedBroadcast, TerminalIdentity{});
  ASSERT_TRUE(one.FindRouter(mac, ip, &text)) << one.LastErrorText();
  EXPECT_NE(std::find(routers.begin(), routers.end(), TerminalIdentity{mac, ip}), routers.end());
  EXPECT_EQ(text, "R740 1.2.3");

  // The zelctl part is skipped when the binary is missing or not executable; the checks above
  // still count.
  if (::access(test::kZelctlPath, X_OK) != 0) GTEST_SKIP() << "zelctl not built";
  const test::ProcessResult run = test::RunZelctl({"discover", "--json"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.exitCode, 0);
  const std::string& out = run.out;
  // Parsing with exceptions off turns bad output into a discarded value, so the is_object check
  // fails with the output shown instead of throwing.
  const auto report = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << out;
  ASSERT_EQ(report["terminals"].size(), 3u) << out;
  for (const auto& t : report["terminals"]) {
    // zelctl and CRouterControl must agree on each MAC in text form.
    const std::string macText = t["mac"];
    EXPECT_TRUE(std::any_of(routers.begin(), routers.end(),
                            [&](const TerminalIdentity& r) { return r.MacText() == macText; }))
        << macText;
    EXPECT_EQ(t["text"], "R740 1.2.3");
  }
}

TEST_F(RouterTermsim, EveryControlOperationIsUnderstood) {
  StartSim({"--terminals", "1"});
  if (IsSkipped()) return;
  const NetworkProfile& profile = GetNetworkProfile();
  TerminalIdentity router;
  {
    CRouterControl link(profile.defaultBroadcast, TerminalIdentity{});
    ASSERT_TRUE(link.FindRouter(router.mac, router.ip)) << link.LastErrorText();
  }
  // A single simulated terminal starts at the profile's default router address.
  EXPECT_EQ(router.ip, profile.defaultRouterIp);

  // Address assignment goes through the subnet broadcast, for the router's MAC.
  const Ipv4Address assigned = {127, 77, 1, 201};
  {
    // The new address is sent through the subnet broadcast to the router's MAC; later links go to
    // the assigned address.
    CRouterControl link(profile.defaultBroadcast, router);
    ASSERT_TRUE(link.SetRouterIp(assigned, router)) << link.LastErrorText();
  }
  router.ip = assigned;
  CRouterControl link(assigned, router);
  std::uint8_t mode = 0;
  ASSERT_EQ(link.GetWirelessMode(mode), RC_MODE_OK);
  EXPECT_NE(mode, WIRELESS_MODE_DLOADER);
  ASSERT_TRUE(link.SwitchWirelessToDloader()) << link.LastErrorText();
  // The module needs a moment to start its downloader; poll as the upgrade does.
  bool inDownloader = false;
  // Up to 50 polls 100 ms apart, real time: the switch may take up to about 5 s to show.
  for (int i = 0; i < 50 && !inDownloader; ++i) {
    inDownloader = link.GetWirelessMode(mode) == RC_MODE_OK && mode == WIRELESS_MODE_DLOADER;
    if (!inDownloader) SleepRealMs(100);
  }
  EXPECT_TRUE(inDownloader);
  EXPECT_TRUE(link.EraseRouterNvram()) << link.LastErrorText();
  // After the restore, a fresh search must find the same MAC back at the default address.
  EXPECT_TRUE(link.RestoreDefaultIp()) << link.LastErrorText();

  CRouterControl search(profile.defaultBroadcast, TerminalIdentity{});
  std::vector<TerminalIdentity> routers;
  ASSERT_TRUE(search.FindAllRouters(routers));
  ASSERT_EQ(routers.size(), 1u);
  EXPECT_EQ(routers[0].ip, profile.defaultRouterIp);
  EXPECT_EQ(routers[0].mac, router.mac);

  // The simulator is stopped before its events are read; each operation must have been logged
  // exactly once.
  ASSERT_TRUE(m_sim.Stop()) << m_sim.Error();
  EXPECT_EQ(m_sim.Events("nvram_erase").size(), 1u);
  EXPECT_EQ(m_sim.Events("address_change").size(), 1u);
  EXPECT_EQ(m_sim.Events("address_restore").size(), 1u);
}

}  // namespace
}  // namespace zel
