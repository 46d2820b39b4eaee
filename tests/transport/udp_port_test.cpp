#include "transport/udp_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include "support/loopback_peer.h"
#include "platform/clock.h"

namespace zel {
namespace {

// A port bound to an ephemeral loopback port and addressed to `peer`.
std::unique_ptr<CUdpPort> OpenTo(std::uint16_t peerPort, const char* ip = "127.0.0.1") {
  auto port = std::make_unique<CUdpPort>();
  EXPECT_TRUE(port->SetAddress(ip, peerPort));
  EXPECT_TRUE(port->SetLocalAddress("127.0.0.1", 0));
  EXPECT_TRUE(port->Open()) << port->LastErrorText();
  return port;
}

void WaitUntilReading(const CUdpPort& port) {
  for (int i = 0; i < 5000 && port.Stats().pollCalls == 0; ++i) SleepRealMs(1);
  ASSERT_GE(port.Stats().pollCalls, 1u);
  SleepRealMs(20);
}

TEST(UdpPort, AddressesAndBroadcastPermission) {
  const struct {
    const char* ip;
    bool valid;
    bool broadcast;
  } cases[] = {
      {"127.0.0.1", true, false},
      {"127.255.255.255", true, true},  // last octet 255: a subnet broadcast
      {"127.0.0.255", true, true},
      {"127.1", false, false},
      {"300.0.0.1", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    CUdpPort port;
    ASSERT_EQ(port.SetAddress(c.ip, 1280), c.valid) << c.ip;
    if (!c.valid) {
      EXPECT_EQ(port.LastError(), EINVAL) << c.ip;
      continue;
    }
    ASSERT_TRUE(port.Open()) << c.ip;
    EXPECT_EQ(port.BroadcastEnabled(), c.broadcast) << c.ip;
    EXPECT_EQ(port.GetType(), PORT_TYPE_UDP);
  }
}

TEST(UdpPort, BroadcastOnLoopbackIsSent) {
  // Sending to a broadcast address fails (EACCES) without the permission.
  test::LoopbackUdp peer;
  auto port = OpenTo(peer.Port(), "127.255.255.255");
  const std::vector<std::uint8_t> data = {1, 2, 3};
  EXPECT_TRUE(port->Write(data.data(), data.size(), 1000)) << port->LastErrorText();

  // WriteTo grants it on demand to a port opened for a unicast peer.
  auto unicast = OpenTo(peer.Port());
  EXPECT_FALSE(unicast->BroadcastEnabled());
  std::uint32_t broadcast = 0;
  ASSERT_TRUE(ParseIpv4Host("127.255.255.255", broadcast));
  EXPECT_TRUE(unicast->WriteTo(data.data(), data.size(), {broadcast, peer.Port()}, 1000))
      << unicast->LastErrorText();
}

TEST(UdpPort, DatagramRoundTripWithSender) {
  test::LoopbackUdp peer;
  auto port = OpenTo(peer.Port());
  const std::vector<std::uint8_t> request = {0x7E, 1, 2, 3, 0x7E};
  ASSERT_TRUE(port->Write(request.data(), request.size(), 1000));
  std::vector<std::uint8_t> seen;
  std::uint16_t replyPort = 0;
  ASSERT_TRUE(peer.Receive(seen, replyPort));
  EXPECT_EQ(seen, request);
  SocketAddress local;
  ASSERT_TRUE(port->LocalAddress(local));
  EXPECT_EQ(replyPort, local.port);

  // Two datagrams stay two reads.
  ASSERT_TRUE(peer.SendTo({9, 8, 7}, replyPort));
  ASSERT_TRUE(peer.SendTo({6}, replyPort));
  std::uint8_t buffer[512];
  std::size_t got = 0;
  SocketAddress from;
  ASSERT_TRUE(port->ReadFrom(buffer, sizeof buffer, got, from, 5000));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + got), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(FormatIpv4Host(from.ip), "127.0.0.1");
  EXPECT_EQ(from.port, peer.Port());
  ASSERT_TRUE(port->Read(buffer, sizeof buffer, got, 5000));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(port->LastError(), 0);
  EXPECT_EQ(port->LastErrorText(), "");
}

TEST(UdpPort, ReadFailures) {
  test::LoopbackUdp peer;
  auto port = OpenTo(peer.Port());
  SocketAddress local;
  ASSERT_TRUE(port->LocalAddress(local));
  std::uint8_t buffer[8];
  std::size_t got = 0;

  EXPECT_FALSE(port->Read(buffer, sizeof buffer, got, 20));
  EXPECT_EQ(port->LastError(), ETIMEDOUT);
  EXPECT_EQ(port->LastErrorText(),
            "CUdpPort::Read - WSAWaitForMultipleEvents's ErrorCode = NOTE WAITEVENT\n");

  // A datagram longer than the buffer is an error, not silently cut data.
  ASSERT_TRUE(peer.SendTo(std::vector<std::uint8_t>(9, 1), local.port));
  EXPECT_FALSE(port->Read(buffer, sizeof buffer, got, 5000));
  EXPECT_EQ(port->LastError(), EMSGSIZE);
  EXPECT_EQ(got, 0u);

  // An empty datagram counts as nothing received.
  ASSERT_TRUE(peer.SendTo({}, local.port));
  EXPECT_FALSE(port->Read(buffer, sizeof buffer, got, 5000));
  EXPECT_EQ(got, 0u);

  CUdpPort closed;
  EXPECT_FALSE(closed.Read(buffer, sizeof buffer, got, 10));
  EXPECT_FALSE(closed.Write(buffer, 1, 10));
  EXPECT_EQ(closed.LastWriteError(), ENOTCONN);
}

TEST(UdpPort, CancelAndCloseEndAnInfiniteRead) {
  test::LoopbackUdp peer;
  for (bool close : {false, true}) {
    auto port = OpenTo(peer.Port());
    auto reader = std::async(std::launch::async, [&] {
      std::uint8_t buffer[64];
      std::size_t got = 0;
      return port->Read(buffer, sizeof buffer, got, kInfiniteMs);
    });
    WaitUntilReading(*port);
    if (close) {
      port->Close();
    } else {
      port->Cancel();
    }
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready) << close;
    EXPECT_FALSE(reader.get());
    EXPECT_EQ(port->LastErrorText(),
              close ? "CUdpPort::Read - socket closed\n" : "CUdpPort::Read - cancelled\n");
  }
}

TEST(UdpPort, PurgeDoesNothing) {
  test::LoopbackUdp peer;
  auto port = OpenTo(peer.Port());
  EXPECT_TRUE(port->Purge());
  ASSERT_TRUE(peer.SendTo({5}, [&] {
    SocketAddress local;
    port->LocalAddress(local);
    return local.port;
  }()));
  std::uint8_t buffer[8];
  std::size_t got = 0;
  EXPECT_TRUE(port->Read(buffer, sizeof buffer, got, 5000));
}

}  // namespace
}  // namespace zel
