// Injected faults: each kind makes the simulated terminal misbehave the way the
// client's failure paths expect, and is recorded.
#include <algorithm>
#include <cerrno>

#include "sim_fixture.h"

namespace zel::test::sim {
namespace {

class FaultTest : public SimTest {
 protected:
  TcpClient m_tcp;
};

// Each case starts its own simulator at time scale 0.01, so the two result faults never share a
// terminal.
TEST_F(FaultTest, RouterResultCanBeAFailureOrMissing) {
  struct Case {
    const char* fault;
    bool expectPacket;
    std::uint32_t code;
    const char* recorded;
  };
  const Case cases[] = {{"result:0:7", true, 7, "7"}, {"result:0:none", false, 0, "none"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    CTermSimHarness sim;
    sim.SetTimeScale("0.01");
    ASSERT_TRUE(sim.Start({"--fault", c.fault})) << sim.Error();
    TcpClient tcp;
    ASSERT_EQ(tcp.Connect(Ip(kSimRouterIp), sim.Port()), 0);
    // Sends a router packet built with size 100, followed by 100 payload bytes. With code 7, a
    // 40-byte frame comes back holding 7 as a little-endian word at offset 30.
    ASSERT_TRUE(tcp.SendFrame(RouterPacket("RUT Pkt", 100)));
    ASSERT_TRUE(tcp.Send(Bytes(100, 0x7E)));
    // Waits only 600 ms when no packet is expected, so the missing case does not sit through the
    // full 5 s.
    const Bytes result = tcp.ReadFrame(c.expectPacket ? 5000 : 600);
    if (c.expectPacket) {
      ASSERT_EQ(result.size(), 40u);
      EXPECT_EQ(LoadLe32(result.data() + 30), c.code);
    } else {
      EXPECT_TRUE(result.empty());
    }
    ASSERT_TRUE(sim.Stop()) << sim.Error();
    // The report records the result as a string: "7" or "none".
    EXPECT_EQ(sim.TerminalReport(0)["router_units"][0]["result"], c.recorded);
  }
}

TEST_F(FaultTest, NegativeAcknowledgementsLostRepliesAndBadFcsOnTheDownloader) {
  StartSim({"--terminals", "3", "--distinct", "--fault", "nak:0", "--fault", "lose:1", "--fault", "fcs:2"});
  const char* addresses[] = {"127.77.1.1", "127.77.1.2", "127.77.1.3"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TcpClient tcp;
    ASSERT_EQ(tcp.Connect(Ip(addresses[i]), m_port), 0);
    // In normal mode every downloader command is answered (bad mode): enough to see the fault.
    ASSERT_TRUE(tcp.SendFrame({0x0A}));
    if (i == 0) {
      EXPECT_EQ(tcp.ReadFrame(), Bytes({0x03, 0x00, 0x01}));
    } else if (i == 1) {
      Bytes raw;
      // Terminal 1 must stay silent for 300 ms.
      tcp.ReadFor(300, raw);
      EXPECT_TRUE(raw.empty());
    } else {
      const Bytes raw = tcp.ReadRawFrame();
      // Exactly two flag bytes show that a whole frame arrived, so an empty Unframe result comes
      // from the check sequence and not from truncation.
      ASSERT_EQ(std::count(raw.begin(), raw.end(), 0x7E), 2) << "a whole frame came";
      EXPECT_TRUE(Unframe(raw).empty()) << "the FCS is wrong";
    }
  }
  // The control link shares the FCS fault.
  const auto replies = Udp("127.77.1.3", ControlMsg(1));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].payload.empty());
  StopSim();
  EXPECT_GE(m_sim.Events("fault", 0).size(), 1u);
  EXPECT_GE(m_sim.Events("fault", 1).size(), 1u);
}

TEST_F(FaultTest, ControlRepliesDropByTypeAndTheSwitchCanStick) {
  // Terminal 0 drops its control replies of types 6 and 3, and its mode switch is made to stick.
  StartSim({"--fault", "udp-drop:0:6", "--fault", "udp-drop:0:3", "--fault", "switch-stuck:0"});
  const auto macs = SearchMacs();
  ASSERT_EQ(macs.size(), 1u) << "search is not dropped";
  const std::uint32_t ip = Ip(kSimRouterIp);
  // Messages of types 6 and 3 get no reply, while type 31 is still answered.
  EXPECT_TRUE(Udp(kSimRouterIp, ControlMsg(6, ip, macs[0]), 0).empty());
  EXPECT_TRUE(Udp(kSimRouterIp, ControlMsg(3, ip, macs[0]), 0).empty());
  const auto echo = Udp(kSimRouterIp, ControlMsg(31, ip, macs[0]));
  ASSERT_EQ(echo.size(), 1u) << "the switch itself is acknowledged";
  EXPECT_FALSE(WaitMode(ip, macs[0], 1, 500)) << "but never taken";
  StopSim();
  EXPECT_EQ(m_sim.TerminalReport(0)["nvram_erases"], 1) << "the erase happened, only its reply was lost";
}

TEST_F(FaultTest, ModuleAnswersFailForNvBackupAndReset) {
  StartSim({"--fault", "nvbackup-fail", "--fault", "reset-fail"});
  ASSERT_EQ(m_tcp.Connect(Ip(kSimRouterIp), m_port), 0);
  ASSERT_TRUE(m_tcp.Send(std::string("AT^NVBACKUP\r")));
  // With nvbackup-fail the backup answers ERROR. With reset-fail, downloader command 0x0A gets the
  // same three-byte reply that the nak fault gives.
  EXPECT_NE(m_tcp.ReadTextUntil("ERROR").find("ERROR"), std::string::npos);
  ASSERT_TRUE(m_tcp.SendFrame({0x0A}));
  EXPECT_EQ(m_tcp.ReadFrame(), Bytes({0x03, 0x00, 0x01}));
}

TEST_F(FaultTest, ConnectionsAreRefusedAfterNAndResetAfterBytes) {
  // Terminal 0 refuses connections after the first one, and terminal 1 resets its connection after
  // 100 bytes.
  StartSim({"--terminals", "2", "--distinct", "--fault", "refuse:0:1", "--fault", "reset:1:100"});
  TcpClient first, second;
  EXPECT_EQ(first.Connect(Ip("127.77.1.1"), m_port), 0);
  // Once the simulator has taken the first connection (it answers on it), no more.
  ASSERT_TRUE(first.Send(std::string("AT\r")));
  ASSERT_NE(first.ReadTextUntil("OK").find("OK"), std::string::npos);
  // Connect returns the error code itself, here ECONNREFUSED.
  EXPECT_EQ(second.Connect(Ip("127.77.1.1"), m_port), ECONNREFUSED);

  ASSERT_EQ(m_tcp.Connect(Ip("127.77.1.2"), m_port), 0);
  // The 5000-byte packet is cut off by the reset after 100 bytes. ReadFor then gets nothing within
  // 2 s, and the report must show the unit not intact with fewer than 100 bytes received.
  ASSERT_TRUE(m_tcp.SendFrame(RouterPacket("RUT Pkt", 5000)));
  m_tcp.Send(Bytes(200, 0x55));
  Bytes rest;
  EXPECT_FALSE(m_tcp.ReadFor(2000, rest)) << "the connection is reset";
  StopSim();
  const auto& unit = m_sim.TerminalReport(1)["router_units"][0];
  EXPECT_EQ(unit["intact"], false);
  EXPECT_LT(unit["received"].get<int>(), 100);
  // The refused attempt does not count as a connection. It shows only among the fault events.
  EXPECT_EQ(m_sim.TerminalReport(0)["tcp_connections"], 1);
  bool refuseRecorded = false;
  for (const auto& e : m_sim.Events("fault", 0)) refuseRecorded = refuseRecorded || e["fault"] == "refuse";
  EXPECT_TRUE(refuseRecorded);
}

TEST_F(FaultTest, SlowRepliesComeLateButInOrder) {
  StartSim({"--fault", "slow:0:100000"});  // 1 s at the test's time scale
  ASSERT_EQ(m_tcp.Connect(Ip(kSimRouterIp), m_port), 0);
  // Both commands go out in one write. The delay holds back both answers, yet ^SN must still come
  // before +CGMR.
  ASSERT_TRUE(m_tcp.Send(std::string("AT^SN\rAT+CGMR\r")));
  EXPECT_EQ(m_tcp.ReadText(100), "") << "nothing before the delay";
  const std::string text = m_tcp.ReadTextUntil("+CGMR:", 5000);
  const auto sn = text.find("^SN:");
  const auto version = text.find("+CGMR:");
  ASSERT_NE(sn, std::string::npos) << text;
  ASSERT_NE(version, std::string::npos) << text;
  EXPECT_LT(sn, version);
}

}  // namespace
}  // namespace zel::test::sim
