#pragma once
// Fixture of the simulator tests: one simulator per test, delays scaled down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_client.h"
#include "support/termsim_harness.h"

namespace zel::test::sim {

class SimTest : public ::testing::Test {
 protected:
  void StartSim(const std::vector<std::string>& args = {}) {
    m_sim.SetTimeScale("0.01");
    ASSERT_TRUE(m_sim.Start(args)) << m_sim.Error();
    m_port = m_sim.Port();
  }
  void StopSim() { ASSERT_TRUE(m_sim.Stop()) << m_sim.Error() << "\n" << m_sim.Console(); }

  // Sends `msg` and collects `expected` replies (see UdpExchange).
  std::vector<Datagram> Udp(const char* ip, const Bytes& msg, std::size_t expected = 1) {
    return UdpExchange(Ip(ip), m_port, msg, expected);
  }
  std::vector<Datagram> Udp(std::uint32_t ip, const Bytes& msg, std::size_t expected = 1) {
    return UdpExchange(ip, m_port, msg, expected);
  }

  // The MACs of every terminal, from a broadcast search, sorted.
  std::vector<MacBytes> SearchMacs(std::size_t terminals = 1, const char* where = kSimBroadcast) {
    std::vector<MacBytes> macs;
    for (const auto& d : Udp(where, ControlMsg(1), terminals)) {
      if (d.payload.size() == 32) macs.push_back(MsgMac(d.payload));
    }
    std::sort(macs.begin(), macs.end());
    return macs;
  }

  // Polls the wireless mode of the terminal at `ip` until it is `mode` (bounded).
  bool WaitMode(std::uint32_t ip, const MacBytes& mac, std::uint8_t mode, std::uint32_t ms = 5000) {
    const std::uint64_t end = TickMs() + ms;
    while (TickMs() < end) {
      for (const auto& d : Udp(ip, ControlMsg(32, ip, mac))) {
        if (d.payload.size() == 32 && d.payload[31] == mode) return true;
      }
    }
    return false;
  }

  // Switches the wireless module of the terminal at the default address into
  // its downloader and waits until the mode query reports it.
  void EnterDownloader(const MacBytes& mac) {
    const auto echo = Udp(kSimRouterIp, ControlMsg(31, Ip(kSimRouterIp), mac));
    ASSERT_EQ(echo.size(), 1u);
    ASSERT_EQ(echo[0].payload, ControlMsg(31, Ip(kSimRouterIp), mac));
    ASSERT_TRUE(WaitMode(Ip(kSimRouterIp), mac, 1));
  }

  CTermSimHarness m_sim;
  std::uint16_t m_port = 0;
};

}  // namespace zel::test::sim
