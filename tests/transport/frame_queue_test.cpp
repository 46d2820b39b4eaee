/*
 * Tests CFrameQueue, the store between a frame receiver and a waiting sender. SetExpectedResponse
 * sets the prefix P that a reply must fit. PushFrame stores incoming frames, and WaitFrame returns
 * the newest frame that matches P. Each wait empties the queue, whether it finds a match or times
 * out. Matches holds the matching rule on its own, and kMaxStoredBytes bounds what unread frames
 * may hold.
 */
#include "transport/frame_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/socket.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame matches when it starts with P, or when a leading 0x13 or 0x18 is followed by all of P.
// For a P starting with 0x02, only the first byte counts, and 0x03 also matches. An empty P
// matches anything.
TEST(FrameQueueMatch, ExpectedResponseRules) {
  const Bytes version = {0x4B, 0xC9, 0x03, 0xFF};
  const Bytes ack = {0x02, 0x00, 0x00, 0x00, 0x05};
  const struct {
    Bytes expected;
    Bytes frame;
    bool matches;
  } cases[] = {
      {version, {0x4B, 0xC9, 0x03, 0xFF, 0x10}, true},
      {version, {0x4B, 0xC9, 0x03, 0xFF}, true},
      {version, {0x13, 0x4B, 0xC9, 0x03, 0xFF, 0x01}, true},  // error echo
      {version, {0x18, 0x4B, 0xC9, 0x03, 0xFF}, true},
      {version, {0x13, 0x4B, 0xC9, 0x03}, false},  // echo shorter than P
      {version, {0x4B, 0xC9, 0x03}, false},        // shorter than P
      {version, {0x4B, 0xC9, 0x04, 0xFF}, false},
      {ack, {0x03, 0x01, 0x02}, true},  // negative acknowledgement
      {ack, {0x02}, true},
      {ack, {0x02, 0x99}, true},  // only the first byte counts
      {ack, {0x4B, 0x00}, false},
      {{0xFF}, {0xFF, 0x52}, true},  // router result packet
      {{0xFF}, {0x13, 0xFF}, true},
      {{}, {0x55}, true},  // nothing expected: anything matches
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CFrameQueue::Matches(c.expected.data(), c.expected.size(), c.frame.data(),
                                   c.frame.size()),
              c.matches)
        << ::testing::PrintToString(c.expected) << " vs " << ::testing::PrintToString(c.frame);
  }
}

class FrameQueueTest : public ::testing::Test {
 protected:
  void Expect(const Bytes& p) { m_queue.SetExpectedResponse(p.data(), p.size()); }
  void Push(const Bytes& f) { ASSERT_TRUE(m_queue.PushFrame(f.data(), f.size())); }
  // The buffer is sized to the capacity and cut to the returned length. On timeout the length
  // stays 0, so out ends empty.
  bool Wait(Bytes& out, std::uint32_t timeoutMs, std::size_t capacity = 1024) {
    out.assign(capacity, 0);
    std::size_t length = 0;
    const bool ok = m_queue.WaitFrame(out.data(), capacity, length, timeoutMs);
    out.resize(length);
    return ok;
  }
  CFrameQueue m_queue;
};

TEST_F(FrameQueueTest, NewestMatchWinsAndEveryWaitEmptiesTheQueue) {
  Expect({0x02});
  Push({0x02, 0x01});
  Push({0x4B, 0x00});  // not a match, newer
  // Both 02 01 and this frame fit P {02}, since 0x03 counts as a refusal. This one is newer, so
  // the wait returns it.
  Push({0x03, 0x02});  // the newest match
  Push({0x4B, 0x01});
  Bytes got;
  ASSERT_TRUE(Wait(got, 1000));
  EXPECT_EQ(got, (Bytes{0x03, 0x02}));
  EXPECT_EQ(m_queue.Count(), 0u);
  EXPECT_EQ(m_queue.StoredBytes(), 0u);
}

TEST_F(FrameQueueTest, TimeoutAlsoDiscardsQueuedFrames) {
  Expect({0x02});
  Push({0x4B, 0x01});
  Push({0x4B, 0x02});
  Bytes got;
  EXPECT_FALSE(Wait(got, 20));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(m_queue.Count(), 0u);
}

TEST_F(FrameQueueTest, NewExpectationForgetsAnEarlierMatchSignal) {
  Expect({0x02});
  Push({0x02});
  Expect({0x4B});  // the 02 frame matched the old P; its wake-up is cleared
  Bytes got;
  // The earlier push left no wake-up for the new P, so the wait times out.
  EXPECT_FALSE(Wait(got, 20));
}

TEST_F(FrameQueueTest, ShortBufferGetsTheFrameHead) {
  Expect({0xFF});
  Push(Bytes(40, 0xFF));
  Bytes got;
  // Only 8 bytes of room: the wait still succeeds and returns the first 8 bytes of the 40-byte
  // frame.
  ASSERT_TRUE(Wait(got, 1000, 8));
  EXPECT_EQ(got.size(), 8u);
}

TEST_F(FrameQueueTest, FrameFromAnotherThreadWakesAnInfiniteWait) {
  Expect({0xFF});
  auto waiter = std::async(std::launch::async, [this] {
    Bytes got;
    return Wait(got, kInfiniteMs) && got == Bytes{0xFF, 0x04};
  });
  for (int i = 0; i < 50; ++i) {
    // Fifty frames that do not match must not wake the waiter, or it would return a wrong frame.
    Push({0x4B, static_cast<std::uint8_t>(i)});  // non-matching traffic first
  }
  Push({0xFF, 0x04});
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST_F(FrameQueueTest, StoreStaysBoundedWithoutAReader) {
  Expect({0xFF});
  const Bytes filler(1000, 0x4B);
  // Ten thousand 1000-byte frames make 10,000,000 bytes pushed. Each push still reports success,
  // while the stored total stays within kMaxStoredBytes.
  for (int i = 0; i < 10000; ++i) Push(filler);  // 10 MB of unread frames
  EXPECT_LE(m_queue.StoredBytes(), CFrameQueue::kMaxStoredBytes);
  Push({0xFF, 0x04});
  Bytes got;
  // A match pushed after all the filler is still delivered, so the bound never refuses new frames.
  ASSERT_TRUE(Wait(got, 1000));
  EXPECT_EQ(got, (Bytes{0xFF, 0x04}));
}

}  // namespace
}  // namespace zel
