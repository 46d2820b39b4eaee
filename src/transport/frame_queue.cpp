/*
 * Frames from the receive thread are appended to one contiguous byte store, indexed by offset and
 * length entries in arrival order, and every member is touched only under m_mx. PushFrame stores
 * each frame and wakes the worker only on a match. WaitFrame takes that wake-up, copies the newest
 * match and empties the store. A push that would pass the bound first drops the oldest frames in
 * one batch.
 */
#include "transport/frame_queue.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/socket.h"

namespace zel {
namespace {

bool IsErrorEcho(std::uint8_t code) {
  return code == 0x13 || code == 0x14 || code == 0x15 || code == 0x18;
}

}  // namespace

bool CFrameQueue::Matches(const std::uint8_t* expected, std::size_t k, const std::uint8_t* frame,
                          std::size_t length) {
  if (k == 0) return true;
  // Example: with P = {0x02, 0x41}, the one-byte frame {0x03} matches, since only P[0] is looked
  // at.
  if (expected[0] == 0x02) return length > 0 && (frame[0] == 0x02 || frame[0] == 0x03);
  if (length > 0 && IsErrorEcho(frame[0])) {
    // Example with k = 2: {0x15, P0, P1} has length 3 = k + 1 and matches, while {0x15, P0} fails
    // the length test before memcmp could read past it.
    return length >= k + 1 && std::memcmp(frame + 1, expected, k) == 0;
  }
  return length >= k && std::memcmp(frame, expected, k) == 0;
}

void CFrameQueue::SetExpectedResponse(const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard lock(m_mx);
  m_nExpected = std::min(length, kMaxExpected);
  if (m_nExpected > 0) std::memcpy(m_expected, bytes, m_nExpected);
  m_bSignalled = false;
}

bool CFrameQueue::PushFrame(const std::uint8_t* frame, std::size_t length) {
  if (length > kMaxStoredBytes) return false;
  bool matched;
  {
    std::lock_guard lock(m_mx);
    if (m_store.size() + length > kMaxStoredBytes) DropOldestLocked(length);
    const auto offset = static_cast<std::uint32_t>(m_store.size());
    m_store.insert(m_store.end(), frame, frame + length);
    m_entries.push_back(Entry{offset, static_cast<std::uint32_t>(length)});
    // P is read under the same lock the worker sets it with.
    matched = Matches(m_expected, m_nExpected, frame, length);
    if (matched) m_bSignalled = true;
  }
  if (matched) m_cvFrame.notify_one();
  return true;
}

void CFrameQueue::DropOldestLocked(std::size_t needed) {
  // Example: with the 4 MiB bound, a store of 4 MiB - 10 bytes and a 100-byte push, entries are
  // dropped until the remaining bytes plus 100 fit in 2 MiB.
  std::size_t drop = 0;
  std::size_t freed = 0;
  // Down to half the bound, so that the copying is paid once per many frames.
  while (drop < m_entries.size() && m_store.size() - freed + needed > kMaxStoredBytes / 2) {
    freed += m_entries[drop++].length;
  }
  if (drop == m_entries.size()) {
    ClearLocked();
    return;
  }
  // Entries are contiguous and oldest first, so the first kept entry's offset is exactly the byte
  // count to erase, and shifting the rest keeps their offsets valid.
  const std::uint32_t shift = m_entries[drop].offset;
  m_store.erase(m_store.begin(), m_store.begin() + shift);
  m_entries.erase(m_entries.begin(), m_entries.begin() + static_cast<std::ptrdiff_t>(drop));
  for (Entry& e : m_entries) e.offset -= shift;
}

bool CFrameQueue::WaitFrame(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                            std::uint32_t timeoutMs) {
  length = 0;
  std::unique_lock lock(m_mx);
  // The predicate also covers a flag set before the wait starts, and spurious wake-ups.
  const auto signalled = [this] { return m_bSignalled; };
  bool woken;
  if (timeoutMs == kInfiniteMs) {
    m_cvFrame.wait(lock, signalled);
    woken = true;
  } else {
    woken = m_cvFrame.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled);
  }
  bool found = false;
  if (woken) {
    m_bSignalled = false;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      const std::uint8_t* frame = m_store.data() + it->offset;
      if (!Matches(m_expected, m_nExpected, frame, it->length)) continue;
      length = std::min<std::size_t>(it->length, capacity);
      if (length > 0) std::memcpy(buffer, frame, length);
      found = true;
      break;
    }
  }
  // Cleared on a time-out too, so leftover frames never answer a later request.
  ClearLocked();
  return found;
}

std::size_t CFrameQueue::Count() const {
  std::lock_guard lock(m_mx);
  return m_entries.size();
}

std::size_t CFrameQueue::StoredBytes() const {
  std::lock_guard lock(m_mx);
  return m_store.size();
}

void CFrameQueue::Clear() {
  std::lock_guard lock(m_mx);
  ClearLocked();
}

void CFrameQueue::ClearLocked() {
  // clear() keeps the capacity: the store is reused by the next frames.
  m_entries.clear();
  m_store.clear();
}

}  // namespace zel
