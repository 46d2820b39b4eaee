#include "transport/hdlc_deframer.h"

#include <cstring>

#include "transport/hdlc_codec.h"

namespace zel {

void CHdlcDeframer::Collect(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const std::size_t space = kMaxRawFrame - m_nCount;
    if (length <= space) {
      std::memcpy(m_raw + m_nCount, data, length);
      m_nCount += length;
      return;
    }
    // Fill up, then the next byte finds the buffer full: it and the partial
    // frame are dropped and collection starts again after it.
    std::memcpy(m_raw + m_nCount, data, space);
    data += space + 1;
    length -= space + 1;
    m_nCount = 0;
    ++m_nOverflows;
  }
}

CHdlcDeframer::Event CHdlcDeframer::Feed(const std::uint8_t* data, std::size_t length,
                                         std::size_t& consumed) {
  std::size_t pos = 0;
  while (pos < length) {
    const void* flag = std::memchr(data + pos, kHdlcFlag, length - pos);
    const std::size_t runEnd =
        flag ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(flag) - data) : length;
    Collect(data + pos, runEnd - pos);
    if (!flag) break;
    pos = runEnd + 1;
    if (m_nCount < kMinFrame) continue;  // a stray or leading flag
    const std::size_t payload = HdlcDecode(m_raw, m_nCount, m_raw);
    m_nCount = 0;
    consumed = pos;
    if (payload == 0) {
      ++m_nBadFrames;
      return Event::kBadFrame;
    }
    m_nPayload = payload;
    ++m_nFrames;
    return Event::kFrame;
  }
  consumed = length;
  return Event::kNeedMore;
}

}  // namespace zel
