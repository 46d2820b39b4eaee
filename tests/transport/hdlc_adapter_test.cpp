#include "transport/hdlc_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_helpers.h"
#include "support/loopback_peer.h"
#include "platform/clock.h"
#include "support/temp_env.h"

namespace zel {
namespace {

using test::Bytes;
using test::Cat;
using test::Frame;
using test::Fd;

// The adapter talks to a loopback listener standing in for the terminal.
// Pauses are scaled down; internal time-outs (the stop bound, the per-read
// bound of a synchronous read) stay real so a loaded machine does not trip them.
class HdlcAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Set("ZEL_TIME_SCALE", "0.01");
    m_env.Set("ZEL_TIMEOUT_SCALE", "1");
    ReloadTimeScale();
    m_adapter.SetDebugSink([this](const std::string& text) { m_debug.push_back(text); });
    m_adapter.SetTraceSink([this](const std::string& text) { m_trace.push_back(text); });
  }
  void TearDown() override {
    m_adapter.Close();
    ReloadTimeScale();
  }

  void OpenAdapter() {
    ASSERT_TRUE(m_adapter.Open("127.0.0.1", m_listener.Port(), PORT_TYPE_TCP));
    m_peer = m_listener.Accept();
    ASSERT_TRUE(m_peer.Valid());
  }
  void PeerSends(const Bytes& bytes) { ASSERT_TRUE(test::SendAll(m_peer.Get(), bytes)); }
  void Expect(const Bytes& p) { m_adapter.SetExpectedResponse(p.data(), p.size()); }
  // One frame through the adapter; empty on failure.
  Bytes ReadFrame(std::uint32_t timeoutMs = 10000) {
    Bytes out(1024);
    std::size_t length = 0;
    if (!m_adapter.Read(out.data(), out.size(), length, timeoutMs)) return {};
    out.resize(length);
    return out;
  }
  // Waits (bounded) until the receive thread has cut `count` frames in all.
  void WaitForFrames(std::uint64_t count) {
    for (int i = 0; i < 10000 && m_adapter.Stats().frames < count; ++i) SleepRealMs(1);
    ASSERT_GE(m_adapter.Stats().frames, count);
  }
  Bytes ReadRaw(std::uint32_t timeoutMs = 10000) {
    Bytes out(2048);
    std::size_t length = 0;
    if (!m_adapter.ReadDirect(out.data(), out.size(), length, timeoutMs)) return {};
    out.resize(length);
    return out;
  }

  test::ScopedEnv m_env;
  test::LoopbackListener m_listener;
  Fd m_peer;
  CHdlcAdapter m_adapter;
  std::vector<std::string> m_debug;
  std::vector<std::string> m_trace;
};

TEST_F(HdlcAdapterTest, ClosedAdapterFailsAtOnce) {
  EXPECT_EQ(m_adapter.PortStatus(), CHdlcAdapter::PORT_STATUS_CLOSED);
  Bytes buffer(16);
  std::size_t length = 0;
  EXPECT_FALSE(m_adapter.Read(buffer.data(), buffer.size(), length, kInfiniteMs));
  const Bytes payload = {0x0A};
  EXPECT_FALSE(m_adapter.WriteDirect(payload.data(), payload.size(), 1000));
  EXPECT_FALSE(m_adapter.WriteHdlc(true, payload.data(), payload.size(), 1000));
  EXPECT_EQ(m_debug, (std::vector<std::string>{
                         "CHdlcAdapter::Write> m_pNetPort == NULL\n",
                         "CHdlcAdapter::WriteHdlc m_lPortStatus != PORT_STATUS_NORMAL"}));
  EXPECT_TRUE(m_adapter.Close());
  EXPECT_FALSE(m_adapter.StartRecvThread());
}

TEST_F(HdlcAdapterTest, OpenFailuresLeaveItClosed) {
  EXPECT_FALSE(m_adapter.Open("127.0.0.1", test::UnusedTcpPort(), PORT_TYPE_TCP));
  EXPECT_EQ(m_adapter.PortStatus(), CHdlcAdapter::PORT_STATUS_CLOSED);
  EXPECT_EQ(m_adapter.Port(), nullptr);
  EXPECT_FALSE(m_adapter.Open("127.0.0.1", m_listener.Port(), 3));  // no such port kind
  EXPECT_FALSE(m_adapter.Open("127.1", m_listener.Port(), PORT_TYPE_TCP));
  EXPECT_EQ(m_adapter.PortStatus(), CHdlcAdapter::PORT_STATUS_CLOSED);
}

TEST_F(HdlcAdapterTest, WritesFramesAndRawBytes) {
  OpenAdapter();
  const Bytes payload = {0x0A};
  ASSERT_TRUE(m_adapter.WriteHdlc(true, payload.data(), payload.size(), 5000));
  EXPECT_EQ(m_adapter.FrameLength(), 5u);
  const Bytes text = {'A', 'T', '\r'};
  ASSERT_TRUE(m_adapter.WriteDirect(text.data(), text.size(), 5000));
  Bytes seen;
  ASSERT_TRUE(test::RecvExactly(m_peer.Get(), seen, 8));
  EXPECT_EQ(seen, (Bytes{0x7E, 0x0A, 0x22, 0x5F, 0x7E, 'A', 'T', '\r'}));
  EXPECT_EQ(m_trace, (std::vector<std::string>{"HDLC >> 0A", "RAW >> 41 54 0D"}));

  // A payload longer than the encode buffer allows is refused, not overrun.
  const Bytes huge(5000, 0x7E);
  EXPECT_FALSE(m_adapter.WriteHdlc(true, huge.data(), huge.size(), 5000));
}

TEST_F(HdlcAdapterTest, FrameBuiltInTheEncodeBufferIsWrittenAsIs) {
  OpenAdapter();
  std::uint8_t* out = m_adapter.FrameBuffer();
  ASSERT_NE(out, nullptr);
  std::size_t pos = 0;
  out[pos++] = kHdlcFlag;
  std::uint16_t crc = 0xFFFF;
  const Bytes header = {0x42, 0, 0, 0, 1, 0x10, 0x00};
  const Bytes block(4096, 0x7D);  // every byte escaped: the worst case
  HdlcAppendEscaped(out, pos, header.data(), header.size(), crc);
  HdlcAppendEscaped(out, pos, block.data(), block.size(), crc);
  const std::uint16_t fcs = static_cast<std::uint16_t>(~crc);
  const std::uint8_t fcsBytes[2] = {static_cast<std::uint8_t>(fcs), static_cast<std::uint8_t>(fcs >> 8)};
  HdlcAppendEscaped(out, pos, fcsBytes, 2, crc);
  out[pos++] = kHdlcFlag;
  ASSERT_LE(pos, CHdlcAdapter::kFrameBufferSize);
  m_adapter.SetFrameLength(pos);
  ASSERT_TRUE(m_adapter.WriteFrameBuffer(5000));
  Bytes seen;
  ASSERT_TRUE(test::RecvExactly(m_peer.Get(), seen, pos));
  EXPECT_EQ(seen, Frame(Cat({header, block})));
}

TEST_F(HdlcAdapterTest, SyncReadTakesFramesOneByOneFromOneSegment) {
  OpenAdapter();
  PeerSends(Cat({Frame({0x02}), Frame({0x4B, 0x01}, false), Frame({0x03, 0x00, 0x01})}));
  EXPECT_EQ(ReadFrame(), (Bytes{0x02}));
  EXPECT_EQ(ReadFrame(), (Bytes{0x4B, 0x01}));
  EXPECT_EQ(ReadFrame(), (Bytes{0x03, 0x00, 0x01}));
  EXPECT_LE(m_adapter.Stats().portReads, 2u);  // bulk reads, not one per byte
  EXPECT_EQ(m_trace.back(), "HDLC << 03 00 01");
}

TEST_F(HdlcAdapterTest, SyncReadFailsOnABadFrameWithoutWaitingFurther) {
  OpenAdapter();
  Bytes corrupt = Frame({0x02, 0x00});
  corrupt[2] ^= 0x40;
  PeerSends(Cat({corrupt, Frame({0x02})}));
  EXPECT_TRUE(ReadFrame(60000).empty());
  EXPECT_EQ(ReadFrame(), (Bytes{0x02}));
  EXPECT_EQ(m_adapter.Stats().badFrames, 1u);
}

TEST_F(HdlcAdapterTest, SyncReadTimesOutAndStartsEachCallAfresh) {
  OpenAdapter();
  EXPECT_TRUE(ReadFrame(30).empty());
  // Half a frame, then the time-out: the next read starts with an empty
  // frame, so the rest of the old frame fails its FCS there.
  const Bytes frame = Frame({0x10, 0x20, 0x30}, false);
  PeerSends(Bytes(frame.begin(), frame.begin() + 2));
  EXPECT_TRUE(ReadFrame(50).empty());
  PeerSends(Bytes(frame.begin() + 2, frame.end()));
  EXPECT_TRUE(ReadFrame().empty());
  PeerSends(frame);
  EXPECT_EQ(ReadFrame(), (Bytes{0x10, 0x20, 0x30}));
}

TEST_F(HdlcAdapterTest, RawReadGetsBytesFetchedBeyondAFrameFirst) {
  OpenAdapter();
  PeerSends(Cat({Frame({0x02}), Bytes{'O', 'K', '\r', '\n'}}));
  EXPECT_EQ(ReadFrame(), (Bytes{0x02}));
  EXPECT_EQ(ReadRaw(), (Bytes{'O', 'K', '\r', '\n'}));
  PeerSends({'+', 'C'});
  EXPECT_EQ(ReadRaw(), (Bytes{'+', 'C'}));
  EXPECT_TRUE(ReadRaw(20).empty());
}

TEST_F(HdlcAdapterTest, ReceiveThreadHandsOverTheNewestMatchingFrame) {
  OpenAdapter();
  ASSERT_TRUE(m_adapter.StartRecvThread());
  EXPECT_TRUE(m_adapter.StartRecvThread());  // already running
  EXPECT_TRUE(m_adapter.IsReceiving());

  Expect({0x02, 0x00, 0x00, 0x00, 0x05});
  PeerSends(Cat({Frame({0x4B, 0x00}), Frame({0x02, 0x01}), Frame({0x03, 0x02})}));
  // A reader woken by the first match takes the newest match queued by then;
  // once all three are queued, that is the last one.
  WaitForFrames(3);
  EXPECT_EQ(ReadFrame(), (Bytes{0x03, 0x02}));

  Expect({0xFF});
  Bytes result(40, 0);
  result[0] = 0xFF;
  result[30] = 4;
  PeerSends(Frame(result));
  EXPECT_EQ(ReadFrame(), result);

  // Raw reads would race the thread for the stream: refused while it runs.
  EXPECT_TRUE(ReadRaw(20).empty());

  ASSERT_TRUE(m_adapter.StopRecvThread());
  EXPECT_FALSE(m_adapter.IsReceiving());
  EXPECT_TRUE(m_adapter.StopRecvThread());
}

TEST_F(HdlcAdapterTest, StopEndsTheBlockedReadAndLeavesThePortUsable) {
  OpenAdapter();
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(m_adapter.StartRecvThread());
    // The thread is blocked in a read with no time-out; the purge ends it.
    // Had it not, the stop would close the port after its bound.
    ASSERT_TRUE(m_adapter.StopRecvThread());
    EXPECT_EQ(m_adapter.PortStatus(), CHdlcAdapter::PORT_STATUS_NORMAL);
    EXPECT_TRUE(m_debug.empty());
    // The next synchronous read is not hit by a purge left over from the stop.
    PeerSends(Frame({0x02, static_cast<std::uint8_t>(round)}));
    EXPECT_EQ(ReadFrame(), (Bytes{0x02, static_cast<std::uint8_t>(round)})) << round;
  }
}

TEST_F(HdlcAdapterTest, ReceiveThreadFollowsAReconnect) {
  OpenAdapter();
  ASSERT_TRUE(m_adapter.StartRecvThread());
  test::ResetConnection(m_peer);
  // The port reconnects by itself; the thread goes on reading the new connection.
  m_peer = m_listener.Accept();
  ASSERT_TRUE(m_peer.Valid());
  Expect({0x02});
  PeerSends(Frame({0x02}));
  EXPECT_EQ(ReadFrame(), (Bytes{0x02}));
  EXPECT_EQ(m_adapter.Port()->Stats().reconnects, 1u);
}

TEST_F(HdlcAdapterTest, PeerCloseWhileReceivingThenClose) {
  OpenAdapter();
  ASSERT_TRUE(m_adapter.StartRecvThread());
  m_peer.Reset();
  Expect({0x02});
  EXPECT_TRUE(ReadFrame(50).empty());
  ASSERT_TRUE(m_adapter.Close());  // stops the thread, then closes the port
  EXPECT_FALSE(m_adapter.IsReceiving());
  EXPECT_EQ(m_adapter.PortStatus(), CHdlcAdapter::PORT_STATUS_CLOSED);
  EXPECT_EQ(m_adapter.FrameBuffer(), nullptr);
  EXPECT_TRUE(m_adapter.Close());
}

TEST_F(HdlcAdapterTest, ReopenReplacesTheConnection) {
  OpenAdapter();
  ASSERT_TRUE(m_adapter.StartRecvThread());
  Fd first = std::move(m_peer);
  OpenAdapter();
  EXPECT_FALSE(m_adapter.IsReceiving());
  EXPECT_TRUE(test::WaitForClose(first.Get()));
  PeerSends(Frame({0x02}));
  EXPECT_EQ(ReadFrame(), (Bytes{0x02}));
}

TEST_F(HdlcAdapterTest, WriteFailureKeepsThePortsText) {
  OpenAdapter();
  test::ResetConnection(m_peer);
  const Bytes payload(64, 0x01);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !m_adapter.WriteHdlc(true, payload.data(), payload.size(), 5000);
    if (!failed) SleepRealMs(5);
  }
  ASSERT_TRUE(failed);
  EXPECT_NE(m_adapter.Error().find("TCP连接被中断"), std::string::npos) << m_adapter.Error();
}

TEST_F(HdlcAdapterTest, FramesOverUdp) {
  test::LoopbackUdp peer;
  CHdlcAdapter& adapter = m_adapter;
  ASSERT_TRUE(adapter.Open("127.0.0.1", peer.Port(), PORT_TYPE_UDP));
  const Bytes request = {1, 0, 0, 0, 0};
  ASSERT_TRUE(adapter.WriteHdlc(true, request.data(), request.size(), 1000));
  Bytes seen;
  std::uint16_t replyPort = 0;
  ASSERT_TRUE(peer.Receive(seen, replyPort));
  EXPECT_EQ(seen, Frame(request));
  ASSERT_TRUE(peer.SendTo(Frame({1, 0x7F}), replyPort));
  Bytes buffer(64);
  std::size_t length = 0;
  ASSERT_TRUE(adapter.Read(buffer.data(), buffer.size(), length, 10000));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<long>(length)), (Bytes{1, 0x7F}));

  // No purge on UDP: the stop still ends the thread's blocked read (by
  // cancelling it) instead of closing the port after the bound.
  ASSERT_TRUE(adapter.StartRecvThread());
  ASSERT_TRUE(adapter.StopRecvThread());
  EXPECT_EQ(adapter.PortStatus(), CHdlcAdapter::PORT_STATUS_NORMAL);
}

}  // namespace
}  // namespace zel
