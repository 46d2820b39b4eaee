// Multi-position discovery against a line of simulated terminals, and a whole
// station run over the positions it finds.
#include <algorithm>
#include <mutex>
#include <set>

#include "e2e_fixture.h"
#include "engine/discovery.h"
#include "engine/download_manager.h"
#include "engine/position_task.h"
#include "engine/run_controller.h"
#include "platform/paths.h"
#include "transport/network_profile.h"

namespace zel::test::e2e {
namespace {

using Discovery = E2eTest;

std::string Mac(const nlohmann::json& terminal) { return terminal["mac"].get<std::string>(); }

std::vector<std::string> AddressChanges(const CTermSimHarness& sim, int terminal) {
  std::vector<std::string> to;
  for (const nlohmann::json& e : sim.Events("address_change", terminal)) to.push_back(e["to"].get<std::string>());
  return to;
}

// Two terminals answer with the gateway's own address: both move, to .201 and
// .202 in the order their replies came (the simulator answers in index order).
TEST_F(Discovery, MovesTerminalsOnTheGatewayAddressInReplyOrder) {
  StartSim({"-n", "2"});
  DiscoverOnGateway();
  const std::vector<TerminalIdentity> positions = m_engine.Positions();
  StopSim();

  ASSERT_EQ(positions.size(), 2u);
  EXPECT_EQ(positions[0].MacText(), Mac(Terminal(0)));
  EXPECT_EQ(positions[0].IpText(), "127.77.1.201");
  EXPECT_EQ(positions[1].MacText(), Mac(Terminal(1)));
  EXPECT_EQ(positions[1].IpText(), "127.77.1.202");
  EXPECT_EQ(AddressChanges(m_sim, 0), std::vector<std::string>{"127.77.1.201"});
  EXPECT_EQ(AddressChanges(m_sim, 1), std::vector<std::string>{"127.77.1.202"});
}

// Only addresses that clash move: one already taken in this pass (.201 after
// the first terminal got it), not one on another subnet or a free one.
TEST_F(Discovery, MovesOnlyClashingAddresses) {
  const std::string config = m_dir.File("terminals.json");
  ASSERT_TRUE(WriteFileBytes(config, nlohmann::json{{"terminals",
                                                     {{{"index", 1}, {"address", "127.77.1.201"}},
                                                      {{"index", 2}, {"address", "127.77.2.5"}},
                                                      {{"index", 3}, {"address", "127.77.1.7"}}}}}
                                         .dump()));
  StartSim({"-n", "4", "--config", config});
  DiscoverOnGateway();
  const std::vector<TerminalIdentity> positions = m_engine.Positions();
  StopSim();

  ASSERT_EQ(positions.size(), 4u);
  std::vector<std::string> ips;
  for (const TerminalIdentity& p : positions) ips.push_back(p.MacText() + " " + p.IpText());
  EXPECT_EQ(ips, (std::vector<std::string>{Mac(Terminal(0)) + " 127.77.1.201", Mac(Terminal(1)) + " 127.77.1.202",
                                           Mac(Terminal(2)) + " 127.77.2.5", Mac(Terminal(3)) + " 127.77.1.7"}));
  EXPECT_EQ(Terminal(2)["address_changes"], 0);
  EXPECT_EQ(Terminal(3)["address_changes"], 0);
}

// The middle terminal's address assignment goes unanswered, so it is dropped.
// It may still have taken the address it was offered: the next terminal must
// not be given that same address, or two units would share it. The station run
// that follows upgrades exactly the two kept terminals, each on its own address.
TEST_F(Discovery, DropsATerminalWhoseAssignmentFailsAndUpgradesTheOthers) {
  LoadRouterPackage();
  LoadWirelessPackage();
  StartSim({"-n", "3", "--fault", "udp-drop:1:2"});
  std::vector<std::string> notes;
  ASSERT_TRUE(DiscoverAll(m_engine, kSimRouterIp, &notes));
  const std::vector<TerminalIdentity> positions = m_engine.Positions();
  ASSERT_EQ(positions.size(), 2u);

  CRunController controller;
  std::vector<PositionOutcome> finished;
  std::mutex mutex;
  const std::vector<PositionOutcome> outcomes =
      controller.Run(m_engine, Options(), [&](const PositionOutcome& outcome) {
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(outcome);
      });
  StopSim();

  EXPECT_EQ(positions[0].MacText(), Mac(Terminal(0)));
  EXPECT_EQ(positions[1].MacText(), Mac(Terminal(2)));
  EXPECT_NE(positions[0].ip, positions[1].ip);
  const std::string droppedAt = AddressChanges(m_sim, 1).empty() ? "" : AddressChanges(m_sim, 1).front();
  EXPECT_NE(positions[1].IpText(), droppedAt) << "a dropped terminal's offered address is not handed out again";
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(Mac(Terminal(1))), std::string::npos) << notes[0];

  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(finished.size(), 2u);
  for (const PositionOutcome& outcome : outcomes) EXPECT_EQ(outcome.result, RESULT_SUCCESS) << outcome.position;
  for (int kept : {0, 2}) {
    SCOPED_TRACE("terminal " + std::to_string(kept));
    EXPECT_EQ(UpgradeTrail(m_sim, kept), FullTrail(true));
    ExpectRouterImagesReceived(Terminal(kept), RouterPackage());
    ExpectWirelessUnitsReceived(Terminal(kept), WirelessPackage());
    EXPECT_EQ(Terminal(kept)["address"], kSimRouterIp);
  }
  EXPECT_TRUE(Terminal(1)["router_units"].empty());
  EXPECT_TRUE(Terminal(1)["wireless_units"].empty());
  EXPECT_EQ(Terminal(1)["tcp_connections"], 0);
}

// A station of eight terminals upgraded in parallel: every position reaches its
// own terminal only (its serial number, its images) and every one succeeds.
TEST_F(Discovery, UpgradesAStationInParallelWithoutCrossTalk) {
  constexpr int kTerminals = 8;
  LoadRouterPackage();
  LoadWirelessPackage();
  StartSim({"-n", std::to_string(kTerminals)});
  DiscoverOnGateway();
  const std::vector<TerminalIdentity> positions = m_engine.Positions();
  ASSERT_EQ(positions.size(), static_cast<std::size_t>(kTerminals));

  CRunController controller;
  const std::vector<PositionOutcome> outcomes = controller.Run(m_engine, Options());
  StopSim();

  ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kTerminals));
  for (int p = 0; p < kTerminals; ++p) {
    SCOPED_TRACE("position " + std::to_string(p));
    EXPECT_EQ(outcomes[p].position, p);
    EXPECT_EQ(outcomes[p].result, RESULT_SUCCESS);
    int t = 0;
    while (t < kTerminals && Mac(Terminal(t)) != positions[p].MacText()) ++t;
    ASSERT_LT(t, kTerminals);
    EXPECT_EQ(Terminal(t)["tcp_connections"], 1);
    EXPECT_EQ(UpgradeTrail(m_sim, t), FullTrail(true));
    ExpectRouterImagesReceived(Terminal(t), RouterPackage());
    ExpectWirelessUnitsReceived(Terminal(t), WirelessPackage());
    EXPECT_EQ(m_display.MobileSns(p), std::vector<std::string>{Terminal(t)["mobile_sn"].get<std::string>()});
    EXPECT_EQ(m_display.LastStatus(p, Module::kNone).text, "Download successfully");
  }
}

// After the addresses moved, the workstation's ARP cache is flushed with the
// profile's command. A command that ran (whatever its exit status) needs no
// word; one that cannot be started is reported and discovery goes on. Through
// the shell a missing program shows as exit status 127.
TEST_F(Discovery, FlushesTheArpCacheAndReportsACommandThatCannotStart) {
  StartSim({"-n", "2"});
  const std::string marker = m_dir.File("flushed");
  struct Flush {
    std::string command;
    bool noted;
  };
  for (const Flush& flush : {Flush{"touch " + marker, false}, Flush{"exit 3", false},
                             Flush{m_dir.File("no-such-arp") + " -d", true}}) {
    SCOPED_TRACE(flush.command);
    m_env.Set("ZEL_ARP_FLUSH_COMMAND", flush.command);
    ReloadNetworkProfile();
    std::vector<std::string> notes;
    EXPECT_TRUE(DiscoverAll(m_engine, kSimRouterIp, &notes));
    EXPECT_EQ(m_engine.GetPositionCount(), 2);
    EXPECT_EQ(notes, flush.noted ? std::vector<std::string>{"Create child process of arp.exe fail"}
                                 : std::vector<std::string>{});
  }
  StopSim();
  EXPECT_TRUE(FileExists(marker)) << "the flush command ran";
}

// .201 to .254 give 54 addresses: the terminals beyond them are dropped, each
// with a note, and keep their address.
TEST_F(Discovery, DropsTerminalsBeyondTheLastFreeAddress) {
  StartSim({"-n", "56"});
  std::vector<std::string> notes;
  ASSERT_TRUE(DiscoverAll(m_engine, kSimRouterIp, &notes));
  const std::vector<TerminalIdentity> positions = m_engine.Positions();
  StopSim();

  ASSERT_EQ(positions.size(), 54u);
  std::set<int> octets;
  for (const TerminalIdentity& p : positions) octets.insert(p.ip[3]);
  EXPECT_EQ(octets.size(), 54u);
  EXPECT_EQ(*octets.begin(), 201);
  EXPECT_EQ(*octets.rbegin(), 254);
  ASSERT_EQ(notes.size(), 2u);
  int unchanged = 0;
  for (int t = 0; t < 56; ++t) {
    if (Terminal(t)["address_changes"] != 0) continue;
    ++unchanged;
    EXPECT_EQ(Terminal(t)["address"], kSimRouterIp);
    const bool noted = std::any_of(notes.begin(), notes.end(),
                                   [&](const std::string& n) { return n.find(Mac(Terminal(t))) != std::string::npos; });
    EXPECT_TRUE(noted) << Mac(Terminal(t));
  }
  EXPECT_EQ(unchanged, 2);
}

}  // namespace
}  // namespace zel::test::e2e
