// The router control link against a scripted UDP peer on loopback: what each
// operation puts on the wire, which replies it accepts, and how it ends when
// the peer is silent, wrong or too talkative. The network profile points the
// link's fixed addresses and device port at the peer.
#include "protocol/router/router_control.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "support/temp_env.h"
#include "support/udp_router_peer.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

using test::CUdpRouterPeer;
using test::Datagram;
using test::FrameBytes;
using test::FrameMessage;
using test::PeerReply;
using test::UnframeMessage;

// kMac and kOtherMac differ only in the last byte, so a reply is told apart by its full MAC.
const MacAddress kMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MacAddress kOtherMac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x66};
// The profile's broadcast addresses are set to loopback addresses as well, so searches sent there
// are seen by the same peer.
const Ipv4Address kRouterIp = {127, 0, 0, 1};       // where the peer is reached directly
const Ipv4Address kDefaultIp = {127, 77, 1, 1};     // the profile's default router address
const TerminalIdentity kRouter{kMac, kRouterIp};

// Real time-outs for exchanges that get their reply; a small scale where the
// test waits for a time-out to pass.
constexpr double kRealTime = 1.0;
// Shrinks waits so that cases ending in silence finish quickly.
constexpr double kFastTimeouts = 0.02;
// The flood tests: reply windows of several hundred milliseconds, so neither the
// peer's first reply nor a gap in its flood on a loaded machine ends a search
// before its overall limit (7.5 s here), and a flood of 8,000 replies 2 ms
// apart outlasts that limit.
constexpr double kFloodTimeouts = 0.25;

// A router's search reply: the search type byte carrying the router's own IP, MAC and text.
RouterControlMsg Found(const MacAddress& mac, const Ipv4Address& ip, const std::string& text) {
  RouterControlMsg msg = RouterControlMsg::Request(RC_MSG_SEARCH, ip, mac);
  msg.SetText(text);
  return msg;
}

// Encodes the 32 bytes, then cuts or zero-pads them to the given length before framing. The frame
// itself stays well formed, so only the payload length check can reject it.
Datagram Truncated(const RouterControlMsg& msg, std::size_t length) {
  const RouterControlBytes bytes = EncodeRouterControlMsg(msg);
  Datagram payload(bytes.begin(), bytes.end());
  payload.resize(length, 0);
  return FrameBytes(payload);
}

// Only the check sequence can tell this frame apart from a good one, since its flag and length are
// unchanged.
Datagram Corrupted(const RouterControlMsg& msg) {
  Datagram frame = FrameMessage(msg);
  frame[3] ^= 0x01;  // inside the body: the check sequence no longer matches
  return frame;
}

// Reloads profile and time scale after the environment has been restored.
struct ProfileReload {
  // Reloading from the restored environment means tests run after this one do not keep the peer's
  // port or the shortened time scale.
  ~ProfileReload() {
    ReloadNetworkProfile();
    ReloadTimeScale();
  }
};

class RouterControlTest : public ::testing::Test {
 protected:
  // Starts the peer and points the profile at it.
  void StartPeer(test::PeerScript script, double timeScale) {
    // The peer is created first because its port is needed for ZEL_DEVICE_PORT.
    m_peer = std::make_unique<CUdpRouterPeer>(std::move(script));
    ASSERT_TRUE(m_peer->IsValid());
    // The profile path points into this test's own temporary directory, so only the variables set
    // here shape the profile.
    m_env.Set("ZEL_APP_PROFILE", m_dir.File("absent.ini"));
    m_env.Set("ZEL_DEFAULT_ROUTER_IP", "127.77.1.1");
    m_env.Set("ZEL_DEFAULT_BROADCAST", "127.77.1.255");
    m_env.Set("ZEL_LIMITED_BROADCAST", "127.255.255.255");
    m_env.Set("ZEL_DEVICE_PORT", std::to_string(m_peer->Port()));
    m_env.Set("ZEL_TIME_SCALE", std::to_string(timeScale));
    // Clearing this leaves ZEL_TIME_SCALE as the only scaling that applies.
    m_env.Set("ZEL_TIMEOUT_SCALE", std::nullopt);
    ReloadNetworkProfile();
    ReloadTimeScale();
    // Confirms the reload took effect before any link is built.
    ASSERT_EQ(RouterControlPort(), m_peer->Port());
  }

  // The one request the peer received, decoded; also checks its framing.
  RouterControlMsg OnlyRequest() {
    // Every use asserts exactly one datagram, so an operation must not resend even when its reply
    // was wrong or missing.
    const std::vector<Datagram> received = m_peer->Received();
    EXPECT_EQ(received.size(), 1u);
    RouterControlMsg msg;
    // Returns a default message when nothing arrived, so received[0] is never read on an empty
    // vector.
    if (received.empty()) return msg;
    EXPECT_EQ(received[0].front(), 0x7E) << "frames carry a leading flag";
    EXPECT_TRUE(UnframeMessage(received[0], msg));
    return msg;
  }

  ProfileReload m_reload;  // first member: runs after m_env has restored the variables
  test::TempDir m_dir;
  test::ScopedEnv m_env;
  std::unique_ptr<CUdpRouterPeer> m_peer;
};

// ---- Search -------------------------------------------------------------

TEST_F(RouterControlTest, FindRouterSkipsNonRoutersOnBothBroadcastAddresses) {
  const RouterControlMsg found = Found(kMac, {127, 77, 1, 7}, "R740 1.2.3");
  StartPeer(
      [&](const Datagram&, const std::string&) {
        // In order: a wrong type, an empty MAC, a 31-byte payload, a bad check sequence, 600 bytes
        // with no flag, a lone flag, and finally the real reply. FindRouter has to skip the first
        // six.
        return std::vector<PeerReply>{
            {FrameMessage(RouterControlMsg::Request(RC_MSG_SET_IP, {127, 77, 1, 9}, kOtherMac))},
            {FrameMessage(Found({}, {127, 77, 1, 8}, "no mac"))},
            {Truncated(Found(kOtherMac, {127, 77, 1, 9}, "short"), 31)},
            {Corrupted(Found(kOtherMac, {127, 77, 1, 9}, "bad fcs"))},
            {Datagram(600, 0x41)},  // longer than any control frame
            {Datagram{0x7E}},
            {FrameMessage(found)},
        };
      },
      kRealTime);
  // The same peer serves both passes, so the received count is taken before each one.
  for (const Ipv4Address& destination :
       {GetNetworkProfile().defaultBroadcast, GetNetworkProfile().limitedBroadcast}) {
    SCOPED_TRACE(FormatIpv4(destination));
    const std::size_t before = m_peer->Received().size();
    std::vector<std::string> trace;
    // No identity is needed to search; the callback gathers one trace line per message.
    CRouterControl link(destination, TerminalIdentity{},
                        [&](const std::string& line) { trace.push_back(line); });
    ASSERT_TRUE(link.IsOpened()) << link.LastErrorText();
    MacAddress mac{};
    Ipv4Address ip{};
    std::string text;
    ASSERT_TRUE(link.FindRouter(mac, ip, &text)) << link.LastErrorText();
    EXPECT_EQ(mac, kMac);
    EXPECT_EQ(ip, (Ipv4Address{127, 77, 1, 7}));
    EXPECT_EQ(text, "R740 1.2.3");

    const std::vector<Datagram> received = m_peer->Received();
    // A single search datagram per call, even though six unusable replies came first.
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(m_peer->ReceivedTo().back(), FormatIpv4(destination));
    RouterControlMsg request;
    ASSERT_TRUE(UnframeMessage(received.back(), request));
    EXPECT_EQ(request, RouterControlMsg::Request(RC_MSG_SEARCH, {}, {}));  // all 31 other bytes zero
    ASSERT_FALSE(trace.empty());
    // Sent messages are traced with ">> " and received ones with "<< ", each followed by its
    // readable form.
    EXPECT_EQ(trace.front(), ">> SEARCH(mac 00-00-00-00-00-00)");
    EXPECT_EQ(trace.back(), "<< FOUND(00-11-22-33-44-55, 127.77.1.7, \"R740 1.2.3\")");
  }
}

TEST_F(RouterControlTest, FindAllRoutersListsEachRouterOnceInArrivalOrder) {
  StartPeer(
      [](const Datagram&, const std::string&) {
        return std::vector<PeerReply>{
            {FrameMessage(Found(kOtherMac, {127, 77, 1, 1}, "B"))},
            {FrameMessage(Found({}, {127, 77, 1, 2}, "no mac"))},
            {FrameMessage(Found(kMac, {127, 77, 1, 1}, "A")), 5},
            {FrameMessage(Found(kOtherMac, {127, 77, 1, 3}, "B again")), 5},
            {FrameMessage(RouterControlMsg::Request(RC_MSG_RESTORE_IP, {127, 77, 1, 4}, {1, 2, 3, 4, 5, 6}))},
            {Truncated(Found({9, 9, 9, 9, 9, 9}, {127, 77, 1, 5}, "short"), 33)},
        };
      },
      kRealTime);
  CRouterControl link(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
  std::vector<TerminalIdentity> routers = {kRouter};  // emptied first
  std::vector<std::string> texts;
  ASSERT_TRUE(link.FindAllRouters(routers, &texts)) << link.LastErrorText();
  ASSERT_EQ(routers.size(), 2u);
  EXPECT_EQ(routers[0], (TerminalIdentity{kOtherMac, {127, 77, 1, 1}}));
  EXPECT_EQ(routers[1], (TerminalIdentity{kMac, {127, 77, 1, 1}}));
  // Texts line up with the routers, one per entry.
  EXPECT_EQ(texts, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(OnlyRequest(), RouterControlMsg::Request(RC_MSG_SEARCH, {}, {}));
}

// When only an empty-MAC reply arrives, FindRouter fails with ETIMEDOUT and leaves mac as it was.
// FindAllRouters returns false with an empty list.
TEST_F(RouterControlTest, SearchesFailWhenNoRouterAnswers) {
  StartPeer(
      [](const Datagram&, const std::string&) {
        return std::vector<PeerReply>{{FrameMessage(Found({}, {127, 77, 1, 2}, "no mac"))}};
      },
      kFastTimeouts);
  {
    CRouterControl link(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
    MacAddress mac = kMac;
    Ipv4Address ip = kRouterIp;
    EXPECT_FALSE(link.FindRouter(mac, ip));
    EXPECT_EQ(mac, kMac);
    EXPECT_EQ(link.LastError(), ETIMEDOUT);
  }
  {
    CRouterControl link(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
    std::vector<TerminalIdentity> routers = {kRouter};
    EXPECT_FALSE(link.FindAllRouters(routers));
    EXPECT_TRUE(routers.empty());
  }
}

TEST_F(RouterControlTest, SearchesEndWhileAChatteringDeviceKeepsSending) {
  // A device repeating a non-router reply every few milliseconds for ten
  // seconds: each reply opens a new reply window, only the overall limit ends
  // the search. Both searches must give up while the device is still sending.
  StartPeer(
      [](const Datagram&, const std::string&) {
        // 8,000 non-router replies, 2 ms apart (see kFloodTimeouts).
        return std::vector<PeerReply>{
            {FrameMessage(RouterControlMsg::Request(RC_MSG_ERASE_NVRAM, kRouterIp, kMac)), 2, 8000}};
      },
      kFloodTimeouts);
  CRouterControl first(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
  MacAddress mac{};
  Ipv4Address ip{};
  EXPECT_FALSE(first.FindRouter(mac, ip));
  // The peer is still sending, which shows the search gave up on its overall limit rather than
  // waiting for the flood to end.
  EXPECT_TRUE(m_peer->Busy());
}

// The same router answering 8,000 times is listed once, and the search still ends by its overall
// limit with success while the peer is busy.
TEST_F(RouterControlTest, FindAllRoutersEndsWhileAChatteringRouterKeepsAnswering) {
  StartPeer(
      [](const Datagram&, const std::string&) {
        return std::vector<PeerReply>{{FrameMessage(Found(kMac, kRouterIp, "again")), 2, 8000}};
      },
      kFloodTimeouts);
  CRouterControl link(GetNetworkProfile().defaultBroadcast, TerminalIdentity{});
  std::vector<TerminalIdentity> routers;
  EXPECT_TRUE(link.FindAllRouters(routers));
  EXPECT_EQ(routers, (std::vector<TerminalIdentity>{{kMac, kRouterIp}}));
  EXPECT_TRUE(m_peer->Busy());
}

// ---- Exchanges answered by an echo -------------------------------------

using Reply = std::function<std::vector<PeerReply>(const RouterControlMsg& request)>;

// One peer behaviour: how to answer the decoded request, whether the operation should succeed, and
// the time scale to run with.
struct EchoCase {
  const char* name;
  Reply reply;
  bool ok;
  double scale;
};

// Cases: an exact echo; a corrupted frame and 600 unframed bytes skipped before an echo; the IP's
// last byte flipped; the value byte changed; 31 and 33 bytes; silence. The value case shows that
// bytes beyond type, IP and MAC are compared too.
const EchoCase kEchoCases[] = {
    {"echo", [](const RouterControlMsg& r) { return std::vector<PeerReply>{{FrameMessage(r)}}; }, true,
     kRealTime},
    {"bad frames skipped, then echo",
     [](const RouterControlMsg& r) {
       return std::vector<PeerReply>{{Corrupted(r)}, {Datagram(600, 0x7D)}, {FrameMessage(r), 5}};
     },
     true, kRealTime},
    {"other address",
     [](const RouterControlMsg& r) {
       RouterControlMsg other = r;
       other.ip[3] ^= 1;
       return std::vector<PeerReply>{{FrameMessage(other)}};
     },
     false, kRealTime},
    {"value byte differs",
     [](const RouterControlMsg& r) {
       RouterControlMsg other = r;
       other.value = 1;
       return std::vector<PeerReply>{{FrameMessage(other)}};
     },
     false, kRealTime},
    {"31 bytes", [](const RouterControlMsg& r) { return std::vector<PeerReply>{{Truncated(r, 31)}}; },
     false, kRealTime},
    {"33 bytes", [](const RouterControlMsg& r) { return std::vector<PeerReply>{{Truncated(r, 33)}}; },
     false, kRealTime},
    {"silence", [](const RouterControlMsg&) { return std::vector<PeerReply>{}; }, false, kFastTimeouts},
};

// An operation and the exact request it must put on the wire.
struct EchoOp {
  const char* name;
  std::function<bool(CRouterControl&)> run;
  RouterControlMsg request;
};

const EchoOp kEchoOps[] = {
    {"SetRouterIp",
     [](CRouterControl& link) {
       return link.SetRouterIp({127, 77, 1, 201}, TerminalIdentity{kOtherMac, {127, 77, 1, 1}});
     },
     RouterControlMsg::Request(RC_MSG_SET_IP, {127, 77, 1, 201}, kOtherMac)},
    {"EraseRouterNvram", [](CRouterControl& link) { return link.EraseRouterNvram(); },
     RouterControlMsg::Request(RC_MSG_ERASE_NVRAM, kRouterIp, kMac)},
    {"SwitchWirelessToDloader", [](CRouterControl& link) { return link.SwitchWirelessToDloader(); },
     RouterControlMsg::Request(RC_MSG_SWITCH_DLOADER, kRouterIp, kMac)},
};

// Runs each operation against each peer behaviour with a fresh peer, so the request count applies
// to one pairing.
TEST_F(RouterControlTest, EchoExchangesSucceedOnlyOnAnExactEcho) {
  for (const EchoOp& op : kEchoOps) {
    for (const EchoCase& c : kEchoCases) {
      SCOPED_TRACE(std::string(op.name) + ": " + c.name);
      StartPeer(
          [&](const Datagram& d, const std::string&) {
            RouterControlMsg request;
            // Datagrams that fail to unframe get no answer.
            return UnframeMessage(d, request) ? c.reply(request) : std::vector<PeerReply>{};
          },
          c.scale);
      // The identity gives only the MAC; the check below shows the link fills in the IP from the
      // address string, giving kRouter.
      CRouterControl link("127.0.0.1", TerminalIdentity{kMac, {}});
      ASSERT_TRUE(link.IsOpened());
      EXPECT_EQ(link.Identity(), kRouter);
      EXPECT_EQ(op.run(link), c.ok);
      EXPECT_EQ(OnlyRequest(), op.request);
      // Destroys this peer before the next pairing starts another one.
      m_peer.reset();
    }
  }
}

// ---- Restoring the default address --------------------------------------

TEST_F(RouterControlTest, RestoreDefaultIpChecksTypeAddressAndMacOnly) {
  struct Case {
    const char* name;
    std::uint8_t type;
    Ipv4Address ip;
    MacAddress mac;
    bool ok;
  };
  const Case cases[] = {
      {"restored", RC_MSG_RESTORE_IP, kDefaultIp, kMac, true},
      {"other address", RC_MSG_RESTORE_IP, {127, 77, 1, 2}, kMac, false},
      {"other router", RC_MSG_RESTORE_IP, kDefaultIp, kOtherMac, false},
      {"other type", RC_MSG_SET_IP, kDefaultIp, kMac, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer(
        [&](const Datagram&, const std::string&) {
          RouterControlMsg reply = RouterControlMsg::Request(c.type, c.ip, c.mac);
          reply.SetText("ignored");  // bytes other than type, IP and MAC are not compared
          reply.value = 9;
          return std::vector<PeerReply>{{FrameMessage(reply)}};
        },
        kRealTime);
    // The link targets the router's current address, 127.0.0.1.
    CRouterControl link(kRouterIp, kRouter);
    EXPECT_EQ(link.RestoreDefaultIp(), c.ok);
    // Sent to the router's current address, carrying the profile's default address.
    EXPECT_EQ(OnlyRequest(), RouterControlMsg::Request(RC_MSG_RESTORE_IP, kDefaultIp, kMac));
    EXPECT_EQ(m_peer->ReceivedTo(), std::vector<std::string>{"127.0.0.1"});
    m_peer.reset();
  }
  // With no reply at all, the restore times out.
  StartPeer([](const Datagram&, const std::string&) { return std::vector<PeerReply>{}; }, kFastTimeouts);
  CRouterControl link(kRouterIp, kRouter);
  EXPECT_FALSE(link.RestoreDefaultIp());
  EXPECT_EQ(link.LastError(), ETIMEDOUT);
}

// ---- Wireless module mode -----------------------------------------------

TEST_F(RouterControlTest, GetWirelessModeTellsSendFailureSilenceAndOtherRouterApart) {
  struct Case {
    const char* name;
    Reply reply;
    int result;
    std::uint8_t mode;
    double scale;
  };
  // Builds an echo of the request with its value byte set to the given mode.
  auto withMode = [](std::uint8_t mode) {
    return [mode](const RouterControlMsg& r) {
      RouterControlMsg reply = r;
      reply.value = mode;
      return std::vector<PeerReply>{{FrameMessage(reply)}};
    };
  };
  const Case cases[] = {
      {"downloader", withMode(WIRELESS_MODE_DLOADER), RC_MODE_OK, 1, kRealTime},
      {"other mode", withMode(5), RC_MODE_OK, 5, kRealTime},
      {"short frames skipped",
       [](const RouterControlMsg& r) {
         RouterControlMsg reply = r;
         reply.value = 1;
         // The short frame is skipped; the full reply that follows still succeeds.
         return std::vector<PeerReply>{{Truncated(r, 31)}, {FrameMessage(reply), 5}};
       },
       RC_MODE_OK, 1, kRealTime},
      {"other router",
       [](const RouterControlMsg& r) {
         RouterControlMsg reply = r;
         reply.mac = kOtherMac;
         reply.value = 1;
         return std::vector<PeerReply>{{FrameMessage(reply)}};
       },
       RC_MODE_OTHER_ROUTER, 0xEE, kRealTime},
      {"other type",
       [](const RouterControlMsg& r) {
         RouterControlMsg reply = r;
         reply.type = RC_MSG_SWITCH_DLOADER;
         return std::vector<PeerReply>{{FrameMessage(reply)}};
       },
       RC_MODE_OTHER_ROUTER, 0xEE, kRealTime},
      {"silence", [](const RouterControlMsg&) { return std::vector<PeerReply>{}; }, RC_MODE_NO_REPLY, 0xEE,
       kFastTimeouts},
      {"only a short frame",
       [](const RouterControlMsg& r) { return std::vector<PeerReply>{{Truncated(r, 31)}}; },
       RC_MODE_NO_REPLY, 0xEE, kFastTimeouts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer(
        [&](const Datagram& d, const std::string&) {
          RouterControlMsg request;
          return UnframeMessage(d, request) ? c.reply(request) : std::vector<PeerReply>{};
        },
        c.scale);
    CRouterControl link(kRouterIp, kRouter);
    // 0xEE is a sentinel that shows whether mode was written.
    std::uint8_t mode = 0xEE;
    EXPECT_EQ(link.GetWirelessMode(mode), c.result);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(OnlyRequest(), RouterControlMsg::Request(RC_MSG_GET_WIRELESS_MODE, kRouterIp, kMac));
    m_peer.reset();
  }
}

// ---- A link that did not open -------------------------------------------

TEST_F(RouterControlTest, UnopenedLinkFailsEveryOperationWithoutSending) {
  StartPeer([](const Datagram&, const std::string&) { return std::vector<PeerReply>{}; }, kFastTimeouts);
  CRouterControl link("127.0.0", kRouter);
  EXPECT_FALSE(link.IsOpened());
  EXPECT_EQ(link.LastError(), EINVAL);
  MacAddress mac{};
  Ipv4Address ip{};
  std::vector<TerminalIdentity> routers;
  std::uint8_t mode = 0;
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  std::size_t length = 7;
  EXPECT_FALSE(link.FindRouter(mac, ip));
  EXPECT_FALSE(link.FindAllRouters(routers));
  EXPECT_FALSE(link.SetRouterIp({127, 0, 0, 2}, kRouter));
  EXPECT_FALSE(link.RestoreDefaultIp());
  EXPECT_FALSE(link.EraseRouterNvram());
  EXPECT_FALSE(link.SwitchWirelessToDloader());
  EXPECT_EQ(link.GetWirelessMode(mode), RC_MODE_SEND_FAILED);
  EXPECT_FALSE(link.SendMessage(buffer, 32, 100));
  EXPECT_FALSE(link.ReceiveMessage(buffer, sizeof buffer, length, 100));
  EXPECT_EQ(length, 0u);
}

// Zero length, a null buffer and 300 bytes are all refused; 253 bytes is the largest accepted. The
// payload starts with 0x7E and 0x7D, so the echo shows those bytes survive framing and unframing.
TEST_F(RouterControlTest, SendMessageRefusesEmptyAndOversizedPayloads) {
  // The peer returns each datagram unchanged.
  StartPeer([](const Datagram& d, const std::string&) { return std::vector<PeerReply>{{d}}; }, kRealTime);
  CRouterControl link(kRouterIp, kRouter);
  std::uint8_t payload[300] = {0x7E, 0x7D};
  EXPECT_FALSE(link.SendMessage(payload, 0, 100));
  EXPECT_FALSE(link.SendMessage(nullptr, 32, 100));
  EXPECT_FALSE(link.SendMessage(payload, sizeof payload, 100));
  // The largest payload accepted is framed whole; the peer sends it back.
  ASSERT_TRUE(link.SendMessage(payload, 253, 1000));
  std::uint8_t buffer[RC_MAX_DATAGRAM];
  std::size_t length = 0;
  ASSERT_TRUE(link.ReceiveMessage(buffer, sizeof buffer, length, 5000));
  ASSERT_EQ(length, 253u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + length), std::vector<std::uint8_t>(payload, payload + 253));
  // The refused sends put nothing on the wire.
  EXPECT_EQ(m_peer->Received().size(), 1u);
}

}  // namespace
}  // namespace zel
