#pragma once
// Cuts a raw byte stream into HDLC frames, the way both of the adapter's
// readers do:
// - bytes other than 0x7E are collected, at most kMaxRawFrame of them; the
//   byte after a full buffer is dropped together with the partial frame;
// - 0x7E after at least 3 collected bytes ends a frame, which is decoded
//   (frames with a bad FCS are reported as bad and dropped);
// - 0x7E after fewer than 3 bytes is ignored and those bytes stay, so a
//   leading flag is harmless and frames with or without one are received.
// Pure and allocation-free: input may arrive in pieces of any size.
#include <cstddef>
#include <cstdint>

namespace zel {

class CHdlcDeframer {
 public:
  static constexpr std::size_t kMaxRawFrame = 1024;
  static constexpr std::size_t kMinFrame = 3;  // raw bytes a flag needs to end a frame

  enum class Event {
    kNeedMore,  // all input consumed, no frame ended
    kFrame,     // a valid frame ended; Payload() holds it until the next Feed
    kBadFrame,  // a frame ended but failed to decode; it is dropped
  };

  // Consumes input up to and including the flag that ends a frame, or all of
  // it; `consumed` tells how far. Call again with the rest.
  Event Feed(const std::uint8_t* data, std::size_t length, std::size_t& consumed);

  const std::uint8_t* Payload() const { return m_raw; }
  std::size_t PayloadLength() const { return m_nPayload; }
  // Raw bytes of the frame being collected.
  std::size_t PendingBytes() const { return m_nCount; }
  // Forgets the partial frame.
  void Reset() { m_nCount = 0; }

  // Counters since construction.
  std::uint64_t Frames() const { return m_nFrames; }
  std::uint64_t BadFrames() const { return m_nBadFrames; }
  std::uint64_t Overflows() const { return m_nOverflows; }

 private:
  void Collect(const std::uint8_t* data, std::size_t length);

  std::uint8_t m_raw[kMaxRawFrame];
  std::size_t m_nCount = 0;
  std::size_t m_nPayload = 0;
  std::uint64_t m_nFrames = 0;
  std::uint64_t m_nBadFrames = 0;
  std::uint64_t m_nOverflows = 0;
};

}  // namespace zel
