#pragma once
// Frames received by the adapter's receive thread, waiting for the worker.
//
// The worker names the response it expects (SetExpectedResponse, before it
// sends the request); the receive thread stores every frame (PushFrame) and
// wakes the worker when one matches; WaitFrame hands over the newest matching
// frame and empties the queue. Time-outs are real milliseconds.
//
// Matching, with P the expected bytes and k their count:
// - k == 0: every frame matches;
// - P[0] == 0x02: frames starting with 0x02 or 0x03 (acknowledgement or
//   negative acknowledgement) match; the rest of P is not compared;
// - frames starting with 0x13, 0x14, 0x15 or 0x18 (errors that echo the
//   request after one status byte) match when bytes 1..k equal P;
// - any other frame matches when it starts with P.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zel {

class CFrameQueue {
 public:
  static constexpr std::size_t kMaxExpected = 16;
  // Bound on the bytes held between two WaitFrame calls; past it the oldest
  // frames are dropped (WaitFrame prefers the newest anyway).
  static constexpr std::size_t kMaxStoredBytes = 4 * 1024 * 1024;

  // Sets P (at most 16 bytes are kept) and clears a pending wake-up.
  void SetExpectedResponse(const std::uint8_t* bytes, std::size_t length);
  // Stores one frame and wakes the waiting reader when it matches P.
  bool PushFrame(const std::uint8_t* frame, std::size_t length);
  // Waits at most `timeoutMs` (kInfiniteMs: no limit) for a matching frame,
  // then copies the newest matching one (at most `capacity` bytes; `length`
  // gets the count copied). Empties the queue whatever the outcome.
  bool WaitFrame(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                 std::uint32_t timeoutMs);

  std::size_t Count() const;
  std::size_t StoredBytes() const;
  void Clear();

  static bool Matches(const std::uint8_t* expected, std::size_t expectedLength,
                      const std::uint8_t* frame, std::size_t length);

 private:
  struct Entry {
    std::uint32_t offset;
    std::uint32_t length;
  };
  void DropOldestLocked(std::size_t needed);
  void ClearLocked();

  mutable std::mutex m_mx;  // guards everything below
  std::condition_variable m_cvFrame;
  bool m_bSignalled = false;  // auto-reset: taken by the WaitFrame that sees it
  std::vector<Entry> m_entries;  // oldest first
  std::vector<std::uint8_t> m_store;
  std::uint8_t m_expected[kMaxExpected] = {};
  std::size_t m_nExpected = 0;
};

}  // namespace zel
