// The simulator's command line, start-up checks and report.
#include <cstdio>

#include "sim_fixture.h"

namespace zel::test::sim {
namespace {

// The simulator binary's path is fixed at build time through ZEL_TERMSIM_DEFAULT_PATH.
const std::string kSim = ZEL_TERMSIM_DEFAULT_PATH;

TEST(TermSimOptions, HelpListsEveryFaultKind) {
  std::string output;
  // Help exits with 0. Each kind must appear indented by two spaces and followed by "[", so
  // "reset" is not satisfied by the "  reset-fail[" line.
  ASSERT_EQ(CTermSimHarness::RunOnce(kSim, {"--help"}, output), 0);
  for (const char* kind : {"nak", "lose", "fcs", "slow", "result", "switch-stuck", "nvbackup-fail",
                           "reset-fail", "udp-drop", "refuse", "reset", "shell-late-prompt", "shell-slow",
                           "shell-split", "shell-wrong", "shell-drop", "shell-echo-password"}) {
    EXPECT_NE(output.find(std::string("  ") + kind + "["), std::string::npos) << kind;
  }
}

TEST(TermSimOptions, BadOptionsAreRefusedWithAMessage) {
  // The loopback overrides are set so that the start fails only because of the bad option in each
  // case.
  ScopedEnv env;
  env.Set("ZEL_DEFAULT_ROUTER_IP", std::string(kSimRouterIp));
  env.Set("ZEL_DEFAULT_BROADCAST", std::string(kSimBroadcast));
  env.Set("ZEL_LIMITED_BROADCAST", std::string(kSimLimitedBroadcast));
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case pairs one bad option with text its message must contain. Every case passes --port 0,
  // so a port clash cannot cause the failure.
  const Case cases[] = {
      {{"--port", "0", "--fault", "bogus"}, "unknown fault kind"},
      {{"--port", "0", "--fault", "nak:0:2.5"}, "RATE"},
      {{"--port", "0", "--fault", "nak:5", "--terminals", "2"}, "names terminal 5"},
      {{"--port", "0", "--fault", "switch-stuck:0:1"}, "takes no parameter"},
      {{"--port", "0", "--terminals", "0"}, "terminals"},
      {{"--port", "0", "--base-ip", "127.77.1.255"}, "broadcast"},
      {{"--port", "0", "--tac", "123"}, "--tac"},
      {{"--port", "0", "--netns", "zel-none"}, "--netns"},
  };
  for (const auto& c : cases) {
    std::string output;
    const int code = CTermSimHarness::RunOnce(kSim, c.args, output);
    EXPECT_NE(code, 0) << c.message;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // READY is the console line a successful start prints, so its absence shows that no case got
    // as far as starting.
    EXPECT_EQ(output.find("READY"), std::string::npos);
  }
}

TEST(TermSimOptions, RefusesToStartWhenTheProfileLeavesLoopback) {
  // Without the loopback overrides the profile holds the factory line's addresses.
  ScopedEnv env;
  for (const char* name : {"ZEL_DEFAULT_ROUTER_IP", "ZEL_DEFAULT_BROADCAST", "ZEL_LIMITED_BROADCAST"}) {
    // Setting nullopt removes the variable, so the loopback overrides no longer apply.
    env.Set(name, std::nullopt);
  }
  env.Set("ZEL_APP_PROFILE", std::string("/nonexistent/zel.ini"));
  std::string output;
  // With a profile path that cannot exist, the exit code must be exactly 1.
  EXPECT_EQ(CTermSimHarness::RunOnce(kSim, {"--port", "0"}, output), 1);
  EXPECT_NE(output.find("outside 127.0.0.0/8"), std::string::npos) << output;
  EXPECT_EQ(output.find("READY"), std::string::npos);
}

class ReportTest : public SimTest {};

TEST_F(ReportTest, SigtermWritesTheReportWithTimedEvents) {
  // Terminal 1 gets a nak fault at rate 0.5. The report must list that fault spec exactly as it
  // was given.
  StartSim({"--terminals", "2", "--seed", "5", "--fault", "nak:1:0.5"});
  EXPECT_NE(m_sim.Console().find("READY port="), std::string::npos);
  const auto macs = SearchMacs(2);
  ASSERT_EQ(macs.size(), 2u);
  // One type-6 control message to terminal 0 must show up as exactly one nvram_erase event at the
  // router address.
  Udp(kSimRouterIp, ControlMsg(6, Ip(kSimRouterIp), macs[0]));
  StopSim();
  const auto& report = m_sim.Report();
  EXPECT_EQ(report["port"], m_port);
  EXPECT_EQ(report["seed"], 5);
  EXPECT_EQ(report["faults"], nlohmann::json::array({"nak:1:0.5"}));
  ASSERT_EQ(report["terminals"].size(), 2u);
  const auto erases = m_sim.Events("nvram_erase");
  ASSERT_EQ(erases.size(), 1u);
  // Each event carries both a t_ms value and a time.
  EXPECT_TRUE(erases[0].contains("t_ms"));
  EXPECT_TRUE(erases[0].contains("time"));
  EXPECT_EQ(erases[0]["address"], kSimRouterIp);
  EXPECT_EQ(m_sim.Events("stop").size(), 1u);
  // The console shows the same event live.
  EXPECT_NE(m_sim.Console().find("router NVRAM erased"), std::string::npos);
}

TEST_F(ReportTest, SameSeedSameIdentities) {
  std::vector<nlohmann::json> runs;
  for (int run = 0; run < 2; ++run) {
    CTermSimHarness sim;
    // Two separate runs with seed 1234, both quiet, must give every terminal the same MAC, serials
    // and IMEI.
    ASSERT_TRUE(sim.Start({"--terminals", "3", "--seed", "1234", "-q"})) << sim.Error();
    ASSERT_TRUE(sim.Stop()) << sim.Error();
    runs.push_back(sim.Report()["terminals"]);
  }
  ASSERT_EQ(runs[0].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    for (const char* field : {"mac", "mobile_sn", "board_sn", "imei"}) {
      EXPECT_EQ(runs[0][i][field], runs[1][i][field]) << field;
    }
  }
}

TEST_F(ReportTest, RecordWritesEachConnectionsTraffic) {
  TempDir dir;
  // The record directory gets one trace per TCP connection, numbered from 1, and one for UDP. "<<"
  // marks bytes the simulator received and ">>" bytes it sent, so the AT command appears both ways
  // because of the echo.
  StartSim({"--record", dir.Path() + "rec"});
  TcpClient tcp;
  ASSERT_EQ(tcp.Connect(Ip(kSimRouterIp), m_port), 0);
  ASSERT_TRUE(tcp.Send(std::string("AT\r")));
  tcp.ReadTextUntil("OK");
  tcp.Close();
  Udp(kSimRouterIp, ControlMsg(1));
  StopSim();
  const std::string trace = ReadFileBytes(dir.Path() + "rec/tcp-1.trace");
  EXPECT_NE(trace.find("<< 41 54 0D"), std::string::npos) << trace;
  EXPECT_NE(trace.find(">> 41 54 0D"), std::string::npos) << "the echo";
  EXPECT_NE(ReadFileBytes(dir.Path() + "rec/udp.trace").find("<< 7E 01"), std::string::npos);
}

}  // namespace
}  // namespace zel::test::sim
