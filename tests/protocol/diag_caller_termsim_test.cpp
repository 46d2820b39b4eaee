// CDiagCaller and its AT layer against the terminal simulator: the module's
// AT answers, the downloader reached through the router's control link, and
// a downloader that refuses blocks now and then.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "protocol/at/at_commands.h"
#include "protocol/diag_caller.h"
#include "protocol/router/router_control.h"
#include "support/diag_test_env.h"
#include "support/termsim_harness.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

class DiagCallerTermsim : public ::testing::Test {
 protected:
  void StartSim(std::vector<std::string> args) {
    // Generous compared with loopback delays, small compared with the real time-outs.
    m_sim.SetTimeScale("0.1");
    m_config = std::make_unique<test::TempDir>();
    // Terminal 0 holds the identity that AtQueriesReadTheModulesIdentity reads back.
    ASSERT_TRUE(test::WriteFileBytes(
        m_config->File("sim.json"),
        R"({"terminals": [{"index": 0, "mobile_sn": "abcdef0123456789",
            "board_sn": "ZB1234XYZ0000001", "imei": "356996010000017"}]})"));
    // The wireless version and SIM state given here are the values AT_QueryVersion and
    // AT_CheckSimState(0) must return.
    args.insert(args.end(), {"--config", m_config->File("sim.json"), "--wireless-version",
                             "11.608.13.02.00", "--sim-state", "0"});
    // If the simulator cannot start, the test is skipped with the harness's error text.
    if (!m_sim.Start(args)) GTEST_SKIP() << m_sim.Error();
    ASSERT_TRUE(m_caller.Connect(test::kSimRouterIp)) << "device port " << m_sim.Port();
  }

  // Switches the module into its downloader through the router and waits (bounded)
  // until the router reports it there.
  void EnterDownloader() {
    MacAddress mac{};
    Ipv4Address ip{};
    {
      // The finder broadcasts with an empty identity to learn the router's MAC and IP. Its scope
      // ends before the control link is opened with that identity.
      CRouterControl finder(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
      ASSERT_TRUE(finder.FindRouter(mac, ip)) << finder.LastErrorText();
    }
    CRouterControl link(test::kSimRouterIp, TerminalIdentity{mac, ip});
    ASSERT_TRUE(link.SwitchWirelessToDloader()) << link.LastErrorText();
    // The loop busy-polls until GetWirelessMode returns 1 and reports mode 1, for at most 30 s by
    // TickMs.
    const std::uint64_t end = TickMs() + 30000;
    std::uint8_t mode = 0;
    while (TickMs() < end && !(link.GetWirelessMode(mode) == 1 && mode == 1)) {
    }
    // If the deadline passes first, mode holds the last value read and the assertion fails.
    ASSERT_EQ(mode, 1);
  }

  // Stops the simulator first, if it is running, so the report shows the final state; a second
  // call skips Stop and returns the same report.
  const nlohmann::json& Terminal() {
    if (m_sim.IsRunning()) {
      EXPECT_TRUE(m_sim.Stop()) << m_sim.Error();
    }
    return m_sim.TerminalReport(0);
  }

  test::CTermSimHarness m_sim;
  std::unique_ptr<test::TempDir> m_config;
  test::CapturedLog m_log;
  // Declared after m_log, so the log exists before the caller takes its pointer.
  CDiagCaller m_caller{m_log.Ptr()};
};

TEST_F(DiagCallerTermsim, AtQueriesReadTheModulesIdentity) {
  StartSim({});
  std::string text;
  EXPECT_TRUE(m_caller.At().AT_QuerySn(text));
  // The serial comes back upper-cased, compared with the lower-case value in the config.
  EXPECT_EQ(text, "ABCDEF0123456789");
  EXPECT_TRUE(m_caller.At().AT_QueryBoardSn(text));
  EXPECT_EQ(text, "ZB1234XYZ0000001");
  EXPECT_TRUE(m_caller.At().AT_QueryImei(text));
  EXPECT_EQ(text, "356996010000017");
  EXPECT_TRUE(m_caller.At().AT_QueryVersion(text));
  EXPECT_EQ(text, "11.608.13.02.00");
  EXPECT_TRUE(m_caller.At().AT_CheckSimState(0));
  EXPECT_TRUE(m_caller.At().AT_NvBackup());
  // The simulator counts the backup, which Terminal() reads after stopping it.
  EXPECT_EQ(Terminal()["nv_backups"], 1);
}

TEST_F(DiagCallerTermsim, AtWritesLocksAndEmergencyNumbers) {
  StartSim({});
  std::string state;
  EXPECT_TRUE(m_caller.At().AT_SimLock(AT_LOCK_SET, "ab12cd34", {"00101", "00102"}, state));
  EXPECT_TRUE(m_caller.At().AT_SimLock(AT_LOCK_QUERY, "ab12cd34", {}, state));
  // The query result lists the configured PLMNs after a count of 2.
  EXPECT_NE(state.find("2,00101,00102"), std::string::npos) << state;
  EXPECT_TRUE(m_caller.At().AT_PinLock(AT_LOCK_SET, "ef56ab78", 2, 5, "1234", state));
  EXPECT_TRUE(m_caller.At().AT_PinLock(AT_LOCK_QUERY, "ef56ab78", 0, 0, "", state));
  // After the unlock, the terminal reports the PIN lock as disabled.
  EXPECT_TRUE(m_caller.At().AT_PinLock(AT_LOCK_UNLOCK, "ef56ab78", 0, 0, "", state));

  const std::vector<EmergencyNumberEntry> entries = {{1, 2, "*99#", 1, 0, "460"},
                                                     {2, 2, "112", 16, 1, "460"}};
  // Each entry is written on its own; the check then compares the module's list with both entries.
  for (const EmergencyNumberEntry& entry : entries) EXPECT_TRUE(m_caller.At().AT_WriteEmergencyNumber(entry));
  EXPECT_TRUE(m_caller.At().AT_CheckEmergencyNumbers(entries));

  const nlohmann::json& t = Terminal();
  EXPECT_EQ(t["sim_lock"]["enabled"], true);
  EXPECT_EQ(t["sim_lock"]["plmns"], (std::vector<std::string>{"00101", "00102"}));
  EXPECT_EQ(t["pin_lock"]["enabled"], false);
  EXPECT_EQ(t["emergency_numbers"].size(), 2u);
}

TEST_F(DiagCallerTermsim, DownloaderWritesAUnitBlockByBlock) {
  StartSim({});
  EnterDownloader();
  ASSERT_TRUE(m_caller.Link().StartRecvThread());
  // 4097 bytes is one more than a full block, so block 1 carries 4096 bytes and block 2 carries
  // one.
  std::vector<std::uint8_t> data(4097);
  // Multiplying by 7 and truncating makes the bytes vary, so the simulator's intact check means
  // something.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(m_caller.Dloader().DLD_Init(0xA0000, static_cast<std::uint32_t>(data.size())));
  EXPECT_TRUE(m_caller.Dloader().DIAG_Write(1, 4096, data.data()));
  EXPECT_TRUE(m_caller.Dloader().DIAG_Write(2, 1, data.data() + 4096));
  EXPECT_TRUE(m_caller.Dloader().DLD_End(0xA0000, static_cast<std::uint32_t>(data.size())));
  EXPECT_TRUE(m_caller.Dloader().DIAG_Reset());
  EXPECT_TRUE(m_caller.Disconnect());

  const nlohmann::json& t = Terminal();
  ASSERT_EQ(t["wireless_units"].size(), 1u) << t.dump(2);
  const nlohmann::json& unit = t["wireless_units"][0];
  EXPECT_EQ(unit["received"], 4097);
  EXPECT_EQ(unit["blocks"], 2);
  // Unit 0xA0000 carries flag 0.
  EXPECT_EQ(unit["flag"], 0);
  EXPECT_EQ(unit["intact"], true) << unit.dump();
  EXPECT_EQ(t["wireless_resets"], 1);
  // An empty log means no attempt was retried or failed.
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
}

TEST_F(DiagCallerTermsim, NegativeAcknowledgementsAreRetriedUntilTheBlockIsTaken) {
  // The fixed seed makes the simulator's refusals repeat the same way on every run.
  StartSim({"--fault", "nak:0:0.3", "--seed", "7"});
  EnterDownloader();
  ASSERT_TRUE(m_caller.Link().StartRecvThread());
  std::vector<std::uint8_t> data(4096 * 6, 0x7E);
  ASSERT_TRUE(m_caller.Dloader().DLD_Init(0xB0000, static_cast<std::uint32_t>(data.size())));
  for (std::uint32_t block = 1; block <= 6; ++block)
    ASSERT_TRUE(m_caller.Dloader().DIAG_Write(block, 4096, data.data() + (block - 1) * 4096));
  ASSERT_TRUE(m_caller.Dloader().DLD_End(0xB0000, static_cast<std::uint32_t>(data.size())));

  const nlohmann::json& t = Terminal();
  ASSERT_EQ(t["wireless_units"].size(), 1u) << t.dump(2);
  EXPECT_EQ(t["wireless_units"][0]["received"], 4096 * 6);
  // Unit 0xB0000 carries flag 1.
  EXPECT_EQ(t["wireless_units"][0]["flag"], 1);
  EXPECT_EQ(t["wireless_units"][0]["intact"], true);
  int nakLines = 0;
  for (const std::string& line : m_log.Lines())
    if (line.rfind("DIAG_Write#", 0) == 0 || line.rfind("Execute#", 0) == 0) ++nakLines;
  EXPECT_GT(nakLines, 0);  // with a 30 % rate over 8 commands, seed 7 gives some
}

}  // namespace
}  // namespace zel
