#include "transport/tcp_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <list>
#include <thread>

#include "support/loopback_peer.h"
#include "platform/clock.h"
#include "support/temp_env.h"

namespace zel {
namespace {

using test::Fd;
using test::LoopbackListener;

// Fixed pauses of the port (reconnect, peer closed) shrink to a few ms.
class TcpPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.Set("ZEL_TIME_SCALE", "0.01");
    m_env.Set("ZEL_TIMEOUT_SCALE", std::nullopt);
    ReloadTimeScale();
  }
  void TearDown() override {
    // A reader left blocked by a failed assertion must not hang the test.
    if (m_port) m_port->Close();
    m_readers.clear();
    m_port.reset();
    ReloadTimeScale();
  }

  // A port connected to the listener, and the listener's side of it.
  Fd Connect() {
    m_port = std::make_unique<CTcpPort>();
    EXPECT_TRUE(m_port->SetAddress("127.0.0.1", m_listener.Port()));
    EXPECT_TRUE(m_port->Open()) << m_port->LastErrorText();
    Fd peer = m_listener.Accept();
    EXPECT_TRUE(peer.Valid());
    return peer;
  }

  // A short read with no data fails by its time-out (no purge or cancel pending).
  void ExpectReadTimesOut() {
    std::uint8_t buffer[16];
    std::size_t got = 0;
    EXPECT_FALSE(m_port->Read(buffer, sizeof buffer, got, 30));
    EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit5 WSAWaitForMultipleEvents timeout\n");
  }

  // A Read with no time-out on another thread; its result is the future's.
  std::future<bool>& StartInfiniteRead() {
    return m_readers.emplace_back(std::async(std::launch::async, [this] {
      std::uint8_t buffer[16];
      std::size_t got = 0;
      return m_port->Read(buffer, sizeof buffer, got, kInfiniteMs);
    }));
  }

  // Waits (bounded) until a Read on another thread is inside its wait.
  void WaitUntilReading(std::uint64_t polls = 1) {
    for (int i = 0; i < 5000 && m_port->Stats().pollCalls < polls; ++i) SleepRealMs(1);
    ASSERT_GE(m_port->Stats().pollCalls, polls);
    SleepRealMs(20);  // let the thread enter poll (a purge before that still ends the read)
  }

  test::ScopedEnv m_env;
  LoopbackListener m_listener;
  std::unique_ptr<CTcpPort> m_port;
  std::list<std::future<bool>> m_readers;
};

TEST(TcpPortAddress, AcceptsOnlyDottedQuads) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"127.0.0.1", true}, {"127.1", false},   {"1.2.3.256", false},
               {"abc", false},      {"", false},        {" 127.0.0.1", false},
               {"0x7f.0.0.1", false}};
  for (const auto& c : cases) {
    CTcpPort port;
    EXPECT_EQ(port.SetAddress(c.text, 1280), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(port.LastError(), EINVAL) << c.text;
    }
  }
}

TEST(TcpPortAddress, UnopenedPortFailsWithoutBlocking) {
  CTcpPort port;
  std::uint8_t byte = 0;
  std::size_t got = 99;
  EXPECT_FALSE(port.Write(&byte, 1, 1000));
  EXPECT_EQ(port.LastErrorText(), "CTcpPort::Write - Exit1 invalid socket\n");
  EXPECT_FALSE(port.Read(&byte, 1, got, kInfiniteMs));
  EXPECT_EQ(port.LastErrorText(), "CTcpPort::Read - Exit1\n");
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(port.Close());  // closing a closed port succeeds
  EXPECT_EQ(port.GetType(), PORT_TYPE_TCP);
}

TEST(TcpPortAddress, RefusedConnectReportsErrno) {
  CTcpPort port;
  ASSERT_TRUE(port.SetAddress("127.0.0.1", test::UnusedTcpPort()));
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.LastError(), ECONNREFUSED);
  EXPECT_FALSE(port.IsOpen());
}

TEST(TcpPortAddress, ConnectIsBoundedByItsTimeout) {
  // A listener whose accept queue is full drops further SYNs, so a connect
  // to it would wait for the system's minutes-long limit.
  LoopbackListener full(0);
  CTcpPort port;
  ASSERT_TRUE(port.SetAddress("127.0.0.1", full.Port()));
  port.SetConnectTimeout(200);
  bool timedOut = false;
  for (int i = 0; i < 8 && !timedOut; ++i) {
    if (port.Open()) continue;  // still room in the queue: try again
    ASSERT_EQ(port.LastError(), ETIMEDOUT) << port.LastErrorText();
    timedOut = true;
  }
  EXPECT_TRUE(timedOut);
}

TEST_F(TcpPortTest, RoundTripAndSuccessClearsTheError) {
  Fd peer = Connect();
  std::uint8_t buffer[64];
  std::size_t got = 0;
  ASSERT_FALSE(m_port->Read(buffer, sizeof buffer, got, 20));
  EXPECT_EQ(m_port->LastError(), ETIMEDOUT);
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit5 WSAWaitForMultipleEvents timeout\n");

  const std::vector<std::uint8_t> request = {1, 2, 3, 0x7E, 5};
  ASSERT_TRUE(m_port->Write(request.data(), request.size(), 5000));
  EXPECT_EQ(m_port->LastError(), 0);
  EXPECT_EQ(m_port->LastErrorText(), "");
  std::vector<std::uint8_t> seen;
  ASSERT_TRUE(test::RecvExactly(peer.Get(), seen, request.size()));
  EXPECT_EQ(seen, request);

  // The failed read above is forgotten by the next successful one.
  ASSERT_FALSE(m_port->Read(buffer, sizeof buffer, got, 20));
  ASSERT_TRUE(test::SendAll(peer.Get(), request));
  ASSERT_TRUE(m_port->Read(buffer, sizeof buffer, got, 5000));
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + got), request);
  EXPECT_EQ(m_port->LastError(), 0);
  EXPECT_EQ(m_port->LastErrorText(), "");
}

TEST_F(TcpPortTest, ReadReturnsWhatHasArrivedUpToCapacity) {
  Fd peer = Connect();
  std::vector<std::uint8_t> data(3000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(test::SendAll(peer.Get(), data));
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[1024];
  while (got.size() < data.size()) {
    std::size_t n = 0;
    ASSERT_TRUE(m_port->Read(buffer, sizeof buffer, n, 5000)) << m_port->LastErrorText();
    ASSERT_GE(n, 1u);
    ASSERT_LE(n, sizeof buffer);
    got.insert(got.end(), buffer, buffer + n);
  }
  EXPECT_EQ(got, data);
}

TEST_F(TcpPortTest, LargeWriteCompletesWhileThePeerDrains) {
  Fd peer = Connect();
  // Larger than the socket buffers, so the write must wait for space.
  std::vector<std::uint8_t> data(8 * 1024 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  auto reader = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> seen;
    return test::RecvExactly(peer.Get(), seen, data.size()) && seen == data;
  });
  EXPECT_TRUE(m_port->Write(data.data(), data.size(), 60000)) << m_port->LastErrorText();
  EXPECT_TRUE(reader.get());
}

TEST_F(TcpPortTest, WriteTimesOutWhenThePeerDoesNotRead) {
  Fd peer = Connect();
  std::vector<std::uint8_t> data(64 * 1024 * 1024);
  EXPECT_FALSE(m_port->Write(data.data(), data.size(), 100));
  EXPECT_EQ(m_port->LastError(), ETIMEDOUT);
  EXPECT_EQ(m_port->LastWriteError(), ETIMEDOUT);
  EXPECT_EQ(m_port->LastWriteErrorText(), "CTcpPort::Write - Exit4 timeout\n");
}

TEST_F(TcpPortTest, PurgeWhileIdleCancelsExactlyTheNextRead) {
  Fd peer = Connect();
  ASSERT_TRUE(m_port->Purge());
  std::uint8_t buffer[16];
  std::size_t got = 0;
  // Fails at once: the long time-out is never reached.
  EXPECT_FALSE(m_port->Read(buffer, sizeof buffer, got, 60000));
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit2\n");
  // The purge was consumed: the next read waits for its time-out as usual.
  ExpectReadTimesOut();
  // And data is read normally afterwards.
  ASSERT_TRUE(test::SendAll(peer.Get(), std::vector<std::uint8_t>{9}));
  EXPECT_TRUE(m_port->Read(buffer, sizeof buffer, got, 5000));
}

TEST_F(TcpPortTest, PurgeEndsAnInfiniteRead) {
  Fd peer = Connect();
  auto& reader = StartInfiniteRead();
  WaitUntilReading();
  ASSERT_TRUE(m_port->Purge());
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit5 m_PurgeEvent Signaled\n");
  // Consumed by that read: the next one is not affected.
  ExpectReadTimesOut();
}

TEST_F(TcpPortTest, CancelEndsOnlyAReadInProgress) {
  Fd peer = Connect();
  m_port->Cancel();  // nothing in progress: no effect on the next read
  ExpectReadTimesOut();

  const std::uint64_t polls = m_port->Stats().pollCalls;
  auto& reader = StartInfiniteRead();
  WaitUntilReading(polls + 1);
  m_port->Cancel();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(m_port->LastError(), ECANCELED);
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit5 cancelled\n");
}

TEST_F(TcpPortTest, PeerThatClosesEndsTheRead) {
  Fd peer = Connect();
  peer.Reset();
  std::uint8_t buffer[16];
  std::size_t got = 0;
  EXPECT_FALSE(m_port->Read(buffer, sizeof buffer, got, kInfiniteMs));
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit7\n");
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(m_port->Stats().reconnects, 0u);  // an orderly close is not a reset
}

TEST_F(TcpPortTest, ResetDuringWriteReconnectsButTheWriteFails) {
  Fd first = Connect();
  test::ResetConnection(first);
  const std::vector<std::uint8_t> data(100, 0x55);
  bool failed = false;
  for (int i = 0; i < 200 && !failed; ++i) {
    failed = !m_port->Write(data.data(), data.size(), 5000);
    if (!failed) SleepRealMs(5);
  }
  ASSERT_TRUE(failed);
  const std::string text = m_port->LastWriteErrorText();
  EXPECT_TRUE(text == "CTcpPort::Write - Exit3 TCP连接被中断\n" ||
              text == "CTcpPort::Write - 重建连接成功\n")
      << text;
  EXPECT_TRUE(IsConnectionInterrupted(m_port->LastWriteError()));
  EXPECT_EQ(m_port->Stats().reconnects, 1u);

  // The port reconnected by itself: the listener sees a new connection that
  // carries the next write.
  Fd second = m_listener.Accept();
  ASSERT_TRUE(second.Valid());
  ASSERT_TRUE(m_port->Write(data.data(), data.size(), 5000));
  std::vector<std::uint8_t> seen;
  ASSERT_TRUE(test::RecvExactly(second.Get(), seen, data.size()));
  EXPECT_EQ(seen, data);
}

TEST_F(TcpPortTest, ResetSeenByABlockedReaderReconnects) {
  Fd first = Connect();
  auto& reader = StartInfiniteRead();
  WaitUntilReading();
  test::ResetConnection(first);
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit6 TCP连接被中断2\n");
  EXPECT_EQ(m_port->LastError(), ECONNRESET);
  Fd second = m_listener.Accept();
  ASSERT_TRUE(second.Valid());
  ASSERT_TRUE(test::SendAll(second.Get(), std::vector<std::uint8_t>{1, 2}));
  std::uint8_t buffer[16];
  std::size_t got = 0;
  EXPECT_TRUE(m_port->Read(buffer, sizeof buffer, got, 5000)) << m_port->LastErrorText();
}

TEST_F(TcpPortTest, ResetSeenByReaderAndWriterReconnectsOnce) {
  Fd first = Connect();
  auto& reader = StartInfiniteRead();
  WaitUntilReading();
  test::ResetConnection(first);
  const std::vector<std::uint8_t> data(10, 1);
  // Whichever thread sees the reset first reconnects; the other must not
  // replace the fresh connection again.
  bool writeFailed = false;
  for (int i = 0; i < 200 && !writeFailed; ++i) {
    writeFailed = !m_port->Write(data.data(), data.size(), 5000);
    if (m_port->Stats().reconnects > 0) break;
    SleepRealMs(5);
  }
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  reader.get();
  Fd second = m_listener.Accept();
  ASSERT_TRUE(second.Valid());
  EXPECT_EQ(m_port->Stats().reconnects, 1u);
  ASSERT_TRUE(m_port->Write(data.data(), data.size(), 5000)) << m_port->LastWriteErrorText();
  std::vector<std::uint8_t> seen;
  ASSERT_TRUE(test::RecvExactly(second.Get(), seen, data.size()));
}

TEST_F(TcpPortTest, OpenOnAnOpenPortReconnects) {
  Fd first = Connect();
  ASSERT_TRUE(m_port->Open());
  Fd second = m_listener.Accept();
  ASSERT_TRUE(second.Valid());
  EXPECT_TRUE(test::WaitForClose(first.Get()));  // the old connection ended
  const std::vector<std::uint8_t> data = {4, 5, 6};
  ASSERT_TRUE(m_port->Write(data.data(), data.size(), 5000));
  std::vector<std::uint8_t> seen;
  ASSERT_TRUE(test::RecvExactly(second.Get(), seen, data.size()));
  EXPECT_TRUE(m_port->Close());
  EXPECT_FALSE(m_port->IsOpen());
  EXPECT_TRUE(m_port->Close());
}

TEST_F(TcpPortTest, CloseFromAnotherThreadEndsAnInfiniteRead) {
  Fd peer = Connect();
  auto& reader = StartInfiniteRead();
  WaitUntilReading();
  ASSERT_TRUE(m_port->Close());
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_EQ(m_port->LastErrorText(), "CTcpPort::Read - Exit8 socket replaced\n");
  EXPECT_EQ(m_port->Stats().reconnects, 0u);
}

TEST(NetPortFactory, MakesThePortOfEachKind) {
  EXPECT_EQ(MakeNetPort(PORT_TYPE_TCP)->GetType(), PORT_TYPE_TCP);
  EXPECT_EQ(MakeNetPort(PORT_TYPE_UDP)->GetType(), PORT_TYPE_UDP);
  EXPECT_EQ(MakeNetPort(0), nullptr);
  EXPECT_EQ(MakeNetPort(3), nullptr);
}

TEST(NetPortErrorText, SystemTextOrUnknownCode) {
  EXPECT_EQ(GetErrorText(ECONNRESET), "Connection reset by peer");
  EXPECT_EQ(GetErrorText(99999), "Unknow Error Code: 99999\n");
  EXPECT_EQ(GetErrorText(-5), "Unknow Error Code: -5\n");
}

}  // namespace
}  // namespace zel
