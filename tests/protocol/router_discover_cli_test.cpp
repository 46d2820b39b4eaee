// zelctl discover against the scripted loopback peer: which searches go to
// which address, the listing in text and JSON, verbose traces and exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/router/router_control_msg.h"
#include "support/process_runner.h"
#include "support/temp_env.h"
#include "support/udp_router_peer.h"

namespace zel {
namespace {

using test::CUdpRouterPeer;
using test::Datagram;
using test::FrameMessage;
using test::PeerReply;
using test::ProcessResult;
using test::RunZelctl;

// These match the broadcast variables that StartPeer sets, so ReceivedTo can be compared against
// them.
const std::string kDefaultBroadcast = "127.77.1.255";
const std::string kLimitedBroadcast = "127.255.255.255";

// A router's search reply: the search type byte carrying its IP, MAC and text.
RouterControlMsg Found(const MacAddress& mac, const Ipv4Address& ip, const std::string& text) {
  RouterControlMsg msg = RouterControlMsg::Request(RC_MSG_SEARCH, ip, mac);
  msg.SetText(text);
  return msg;
}

class DiscoverCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests run the built zelctl binary and are skipped when it is absent.
    if (::access(test::kZelctlPath, X_OK) != 0) GTEST_SKIP() << "zelctl not built";
  }

  // Starts the peer and points zelctl's network profile at it: every fixed
  // address is on loopback, the device port is the peer's.
  void StartPeer(test::PeerScript script, double timeScale) {
    m_peer = std::make_unique<CUdpRouterPeer>(std::move(script));
    ASSERT_TRUE(m_peer->IsValid());
    m_env.Set("ZEL_APP_PROFILE", m_dir.File("absent.ini"));
    m_env.Set("ZEL_DEFAULT_ROUTER_IP", "127.77.1.1");
    m_env.Set("ZEL_DEFAULT_BROADCAST", kDefaultBroadcast);
    m_env.Set("ZEL_LIMITED_BROADCAST", kLimitedBroadcast);
    m_env.Set("ZEL_DEVICE_PORT", std::to_string(m_peer->Port()));
    m_env.Set("ZEL_TIME_SCALE", std::to_string(timeScale));
    // Nothing is reloaded here; each zelctl run is a separate process started after these
    // variables are set.
    m_env.Set("ZEL_TIMEOUT_SCALE", std::nullopt);
  }

  test::TempDir m_dir;
  test::ScopedEnv m_env;
  std::unique_ptr<CUdpRouterPeer> m_peer;
};

// A plain search goes only to the default broadcast. Terminals are listed by MAC in arrival order:
// the empty MAC is skipped, and a repeated MAC keeps its first IP and text.
TEST_F(DiscoverCli, ListsEveryTerminalOfOneSearchAsJsonAndText) {
  StartPeer(
      [](const Datagram&, const std::string&) {
        return std::vector<PeerReply>{
            {FrameMessage(Found({0, 0x11, 0x22, 0x33, 0x44, 0x55}, {127, 77, 1, 7}, "R740 1.2.3"))},
            {FrameMessage(Found({}, {127, 77, 1, 8}, "no mac"))},
            // A router text that is neither UTF-8 nor printable must not break the output.
            {FrameMessage(Found({0, 0x11, 0x22, 0x33, 0x44, 0x66}, {127, 77, 1, 9}, "B\xFF\x01"))},
            {FrameMessage(Found({0, 0x11, 0x22, 0x33, 0x44, 0x55}, {127, 77, 1, 7}, "again"))},
        };
      },
      0.2);
  ProcessResult run = RunZelctl({"discover", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  ASSERT_EQ(report["terminals"].size(), 2u) << run.out;
  EXPECT_EQ(report["terminals"][0],
            (nlohmann::json{{"mac", "00-11-22-33-44-55"}, {"ip", "127.77.1.7"}, {"text", "R740 1.2.3"}}));
  EXPECT_EQ(report["terminals"][1]["mac"], "00-11-22-33-44-66");
  EXPECT_EQ(report["terminals"][1]["ip"], "127.77.1.9");
  // Only the first character is checked, leaving open how the JSON output writes the 0xFF and 0x01
  // bytes.
  EXPECT_EQ(report["terminals"][1]["text"].get<std::string>().substr(0, 1), "B");
  EXPECT_EQ(m_peer->ReceivedTo(), std::vector<std::string>{kDefaultBroadcast});

  run = RunZelctl({"discover"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "00-11-22-33-44-55  127.77.1.7       R740 1.2.3\n"
            "00-11-22-33-44-66  127.77.1.9       B\\xFF\\x01\n");
}

TEST_F(DiscoverCli, GatewaySearchGoesToThatSubnetsBroadcast) {
  StartPeer(
      [](const Datagram&, const std::string& to) {
        if (to != "127.88.1.255") return std::vector<PeerReply>{};
        return std::vector<PeerReply>{{FrameMessage(Found({2, 0, 0, 0, 0, 1}, {127, 88, 1, 1}, "GW"))}};
      },
      0.2);
  ProcessResult run = RunZelctl({"discover", "--gateway", "127.88.1.9", "--json", "-v"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  ASSERT_EQ(report["terminals"].size(), 1u);
  EXPECT_EQ(report["terminals"][0]["ip"], "127.88.1.1");
  EXPECT_EQ(m_peer->ReceivedTo(), std::vector<std::string>{"127.88.1.255"});
  // The verbose trace goes to stderr, one readable line per message.
  EXPECT_NE(run.err.find(">> SEARCH(mac 00-00-00-00-00-00)\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("<< FOUND(02-00-00-00-00-01, 127.88.1.1, \"GW\")\n"), std::string::npos) << run.err;
}

// With --one, the default broadcast gets three unanswered searches before the limited broadcast is
// tried. The first router found ends the search, so "second" is never listed.
TEST_F(DiscoverCli, OneTriesDefaultBroadcastThriceThenLimitedBroadcast) {
  StartPeer(
      [](const Datagram&, const std::string& to) {
        if (to != kLimitedBroadcast) return std::vector<PeerReply>{};
        return std::vector<PeerReply>{
            {FrameMessage(Found({2, 0, 0, 0, 0, 1}, {127, 77, 1, 1}, "first"))},
            {FrameMessage(Found({2, 0, 0, 0, 0, 2}, {127, 77, 1, 1}, "second"))},
        };
      },
      0.05);
  ProcessResult run = RunZelctl({"discover", "--one", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  ASSERT_EQ(report["terminals"].size(), 1u) << run.out;
  EXPECT_EQ(report["terminals"][0]["text"], "first");
  EXPECT_EQ(m_peer->ReceivedTo(), (std::vector<std::string>{kDefaultBroadcast, kDefaultBroadcast,
                                                            kDefaultBroadcast, kLimitedBroadcast}));
}

// No terminal gives exit 1: --json prints an empty terminals array, and plain output prints
// nothing on stdout and a message on stderr.
TEST_F(DiscoverCli, NoTerminalExitsOneAndUsageErrorsExitTwo) {
  StartPeer([](const Datagram&, const std::string&) { return std::vector<PeerReply>{}; }, 0.01);
  ProcessResult run = RunZelctl({"discover", "--one", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(nlohmann::json::parse(run.out, nullptr, false), (nlohmann::json{{"terminals", nlohmann::json::array()}}));
  // Counts every search the silent --one run sent, across both addresses.
  EXPECT_EQ(m_peer->ReceivedTo().size(), 6u);

  run = RunZelctl({"discover"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no terminal answered"), std::string::npos);

  const std::size_t sent = m_peer->Received().size();
  // In order: --one combined with --gateway, a three-part gateway, a missing gateway value, and an
  // unknown option.
  const std::vector<std::vector<std::string>> usageErrors = {
      {"discover", "--one", "--gateway", "127.0.0.1"},
      {"discover", "--gateway", "127.0.0"},
      {"discover", "--gateway"},
      {"discover", "--bogus"},
  };
  for (const auto& args : usageErrors) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(RunZelctl(args).exitCode, 2);
  }
  // Comparing with the count taken before the usage runs shows that none of them sent a datagram.
  EXPECT_EQ(m_peer->Received().size(), sent) << "a usage error sends nothing";
}

}  // namespace
}  // namespace zel
