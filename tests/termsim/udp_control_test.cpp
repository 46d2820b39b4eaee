// The simulated routers' UDP control service, byte for byte.
#include <set>

#include "sim_fixture.h"

namespace zel::test::sim {
namespace {

// Uses the shared fixture as it is; each test starts its own simulator.
class UdpControlTest : public SimTest {};

TEST_F(UdpControlTest, SearchIsAnsweredByEveryTerminalOnBothBroadcastsAndTheSharedAddress) {
  StartSim({"--terminals", "3", "--router-version", "21.260.07.00.000"});
  for (const char* where : {kSimBroadcast, kSimLimitedBroadcast, kSimRouterIp}) {
    SCOPED_TRACE(where);
    // Without --distinct, all three terminals share the default router address. So one search must
    // bring exactly three replies, whichever of the three destinations it went to.
    const auto replies = Udp(where, ControlMsg(1), 3);
    ASSERT_EQ(replies.size(), 3u);
    std::set<MacBytes> macs;
    for (const auto& r : replies) {
      ASSERT_EQ(r.payload.size(), 32u) << "reply must be one intact 32-byte frame";
      EXPECT_EQ(r.raw.front(), 0x7E) << "replies carry a leading flag";
      EXPECT_EQ(r.payload[0], 1);
      EXPECT_EQ(IpText(MsgIp(r.payload)), kSimRouterIp);
      EXPECT_EQ(MsgText(r.payload), "21.260.07.00.000");
      EXPECT_EQ(r.payload[31], 0);
      EXPECT_EQ(IpText(r.source), kSimRouterIp) << "each terminal answers from its own address";
      const MacBytes mac = MsgMac(r.payload);
      // Every simulated MAC starts 00:11:22; only the last three bytes tell terminals apart.
      EXPECT_EQ(mac[0], 0x00);
      EXPECT_EQ(mac[1], 0x11);
      EXPECT_EQ(mac[2], 0x22);
      macs.insert(mac);
    }
    EXPECT_EQ(macs.size(), 3u) << "MACs are distinct";
  }
  // Nobody lives at another address.
  EXPECT_TRUE(Udp("127.77.1.9", ControlMsg(1), 0).empty());
}

TEST_F(UdpControlTest, SetAddressMovesOneTerminalAndOnlyItAnswersThere) {
  StartSim({"--terminals", "2", "-v"});
  const auto macs = SearchMacs(2);
  ASSERT_EQ(macs.size(), 2u);
  const Bytes request = ControlMsg(2, Ip("127.77.1.201"), macs[1]);
  // Sent to the broadcast address but answered only by the terminal whose MAC matches. That
  // terminal replies from its new address.
  const auto echo = Udp(kSimBroadcast, request);
  ASSERT_EQ(echo.size(), 1u) << "only the terminal with that MAC answers";
  EXPECT_EQ(echo[0].payload, request) << "the answer is an exact echo";
  EXPECT_EQ(IpText(echo[0].source), "127.77.1.201");

  const auto there = Udp("127.77.1.201", ControlMsg(1));
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(MsgMac(there[0].payload), macs[1]);
  // The other terminal still answers at the default address.
  EXPECT_EQ(Udp(kSimRouterIp, ControlMsg(1)).size(), 1u);

  // A message for a MAC nobody has gets no answer.
  EXPECT_TRUE(Udp(kSimBroadcast, ControlMsg(2, Ip("127.77.1.202"), MacBytes{0, 0x11, 0x22, 1, 2, 3}), 0).empty());
  // Addresses a router cannot take are refused without an answer.
  EXPECT_TRUE(Udp(kSimBroadcast, ControlMsg(2, Ip("127.77.1.255"), macs[0]), 0).empty());
  // The zero address is refused as well. Both refusals are counted as "address_refused", while the
  // request for an unknown MAC is counted in none of the three events.
  EXPECT_TRUE(Udp(kSimBroadcast, ControlMsg(2, 0, macs[0]), 0).empty());

  // Restore: type 3 with the default address and the MAC; the terminal returns home.
  const auto restored = Udp("127.77.1.201", ControlMsg(3, Ip(kSimRouterIp), macs[1]));
  // Sent to the moved terminal's current address, with the default address in the message; the
  // console is printed if no reply comes.
  ASSERT_EQ(restored.size(), 1u) << m_sim.Console();
  EXPECT_EQ(restored[0].payload[0], 3);
  EXPECT_EQ(IpText(MsgIp(restored[0].payload)), kSimRouterIp);
  EXPECT_EQ(MsgMac(restored[0].payload), macs[1]);
  // Both terminals are back at the default address and answer one search.
  EXPECT_EQ(Udp(kSimRouterIp, ControlMsg(1), 2).size(), 2u);

  StopSim();
  EXPECT_EQ(m_sim.Events("address_change").size(), 1u);
  EXPECT_EQ(m_sim.Events("address_restore").size(), 1u);
  EXPECT_EQ(m_sim.Events("address_refused").size(), 2u);
}

TEST_F(UdpControlTest, EraseSwitchAndModeQueryFollowTheModule) {
  StartSim({"--terminals", "1"});
  const auto macs = SearchMacs();
  ASSERT_EQ(macs.size(), 1u);
  const std::uint32_t ip = Ip(kSimRouterIp);

  // Type 6 erases the router's NVRAM and is answered with an exact echo. The report counts it in
  // "nvram_erases".
  const Bytes erase = ControlMsg(6, ip, macs[0]);
  const auto erased = Udp(kSimRouterIp, erase);
  ASSERT_EQ(erased.size(), 1u);
  EXPECT_EQ(erased[0].payload, erase);

  // Type 32 queries the wireless mode. The reply echoes type, address and MAC, and byte 31 holds
  // the mode.
  const auto mode = Udp(kSimRouterIp, ControlMsg(32, ip, macs[0]));
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].payload[0], 32);
  EXPECT_EQ(MsgIp(mode[0].payload), ip);
  EXPECT_EQ(MsgMac(mode[0].payload), macs[0]);
  EXPECT_EQ(mode[0].payload[31], 0) << "normal software before the switch";

  EnterDownloader(macs[0]);

  StopSim();
  const auto& t = m_sim.TerminalReport(0);
  EXPECT_EQ(t["nvram_erases"], 1);
  EXPECT_EQ(t["dloader_switches"], 1);
  EXPECT_EQ(t["wireless_mode"], "downloader");
}

// With --distinct, terminals take consecutive addresses from .1. The limited broadcast still
// reaches all three.
TEST_F(UdpControlTest, DistinctAddressesAnswerOneByOne) {
  StartSim({"--terminals", "3", "--distinct"});
  for (const char* ip : {"127.77.1.1", "127.77.1.2", "127.77.1.3"}) {
    const auto replies = Udp(ip, ControlMsg(1));
    ASSERT_EQ(replies.size(), 1u) << ip;
    EXPECT_EQ(IpText(MsgIp(replies[0].payload)), ip);
    EXPECT_EQ(IpText(replies[0].source), ip);
  }
  EXPECT_EQ(Udp(kSimLimitedBroadcast, ControlMsg(1), 3).size(), 3u);
}

TEST_F(UdpControlTest, AFullSubnetOfTerminalsAnswersOneBroadcast) {
  StartSim({"--terminals", "253", "--distinct", "--base-ip", "127.77.2.1", "-q"});
  const auto replies = Udp("127.77.2.255", ControlMsg(1), 253);
  std::set<std::uint32_t> addresses;
  // Collecting the addresses checks that the replies come from 253 different terminals, not
  // repeats from a few.
  for (const auto& r : replies) addresses.insert(MsgIp(r.payload));
  EXPECT_EQ(replies.size(), 253u);
  EXPECT_EQ(addresses.size(), 253u);
}

TEST_F(UdpControlTest, MalformedDatagramsAreDroppedAndTheServiceGoesOn) {
  StartSim({"--terminals", "1"});
  const Bytes search = ControlMsg(1);
  Bytes badFcs = Frame(search);
  // Flips a bit in byte 5 of the encoded frame, so its FCS fails.
  badFcs[5] ^= 0x01;
  const std::vector<Bytes> garbage = {
      {},                                           // empty datagram
      {0x7E},                                       // a lone flag
      badFcs,                                       // damaged frame
      Frame(Bytes(31, 0x01)),                       // 31 bytes
      Frame(Bytes(33, 0x01)),                       // 33 bytes
      Bytes(1500, 0x7D),                            // escapes only
      search,                                       // unframed message
      Frame(ControlMsg(99, Ip(kSimRouterIp))),      // unknown type
  };
  for (const auto& g : garbage) {
    // framed = false sends each entry exactly as written. An expected count of 0 waits the fixed
    // quiet time, and any reply fails the check.
    EXPECT_TRUE(UdpExchange(Ip(kSimRouterIp), m_port, g, 0, false).empty());
  }
  // A proper search still gets its one reply, so none of the garbage stopped the service.
  EXPECT_EQ(Udp(kSimRouterIp, search).size(), 1u);
}

}  // namespace
}  // namespace zel::test::sim
