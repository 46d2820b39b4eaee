#include "transport/hdlc_adapter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/hex_dump.h"

namespace zel {

CHdlcAdapter::CHdlcAdapter() = default;

CHdlcAdapter::~CHdlcAdapter() {
  if (m_pNetPort) Close();
}

void CHdlcAdapter::Debug(const std::string& text) const {
  if (m_debugSink) {
    m_debugSink(text);
    return;
  }
  if (!EnvironmentText("ZEL_DEBUG").empty()) std::fprintf(stderr, "%s\n", text.c_str());
}

void CHdlcAdapter::Trace(const char* prefix, const std::uint8_t* data, std::size_t length) const {
  if (m_traceSink) m_traceSink(std::string(prefix) + HexPreview(data, length));
}

bool CHdlcAdapter::CreateNetPort(const std::string& ip, std::uint16_t port, int portType) {
  std::unique_ptr<INetPort> created = MakeNetPort(portType);
  if (!created) return false;
  if (m_nConnectTimeoutMs != 0) created->SetConnectTimeout(m_nConnectTimeoutMs);
  if (!created->SetAddress(ip, port) || !created->Open()) {
    m_strError = created->LastErrorText();
    return false;
  }
  m_pNetPort = std::move(created);
  return true;
}

bool CHdlcAdapter::Open(const std::string& ip, std::uint16_t port, int portType) {
  if (m_pNetPort) {
    Close();
    PauseMs(kReopenPauseMs);
  }
  if (!CreateNetPort(ip, port, portType)) {
    m_lPortStatus = PORT_STATUS_CLOSED;
    return false;
  }
  m_pFrameBuf = std::make_unique<std::uint8_t[]>(kFrameBufferSize);
  m_nFrameLen = 0;
  m_pRxBuf = std::make_unique<std::uint8_t[]>(kReadChunk);
  m_nRxPos = m_nRxLen = 0;
  m_Deframer.Reset();
  m_FrameQueue.Clear();
  m_lPortStatus = PORT_STATUS_NORMAL;
  return true;
}

bool CHdlcAdapter::Close() {
  std::lock_guard lock(m_csPort);
  bool result = true;
  if (m_pNetPort) {
    StopRecvThread();
    result = m_pNetPort->Close();
    m_pNetPort.reset();
    m_pFrameBuf.reset();
    m_nFrameLen = 0;
    m_nRxPos = m_nRxLen = 0;
  }
  if (result) m_lPortStatus = PORT_STATUS_CLOSED;
  return result;
}

bool CHdlcAdapter::StartRecvThread() {
  if (m_RecvThread.joinable()) return true;
  if (!m_pNetPort) return false;
  // Cleared here, not in the thread, so that a stop requested right after
  // the start is never lost.
  m_lStopRecv = 0;
  {
    std::lock_guard lock(m_mxStop);
    m_bRecvDone = false;
  }
  try {
    m_RecvThread = std::thread(&CHdlcAdapter::ReceiveLoop, this, m_pNetPort.get());
  } catch (const std::system_error& e) {
    Debug(std::string("CHdlcAdapter::StartRecvThread ") + e.what());
    return false;
  }
  PauseMs(kThreadStartPauseMs);
  return true;
}

bool CHdlcAdapter::StopRecvThread() {
  if (!m_RecvThread.joinable()) return true;
  {
    // Under the lock, so the thread cannot miss the wake-up between testing
    // the flag and starting its pause.
    std::lock_guard lock(m_mxStop);
    m_lStopRecv = 1;
  }
  m_cvStop.notify_all();
  if (m_pNetPort) m_pNetPort->Purge();
  // The purge ends a TCP read for sure (it is kept until a read takes it). A
  // UDP port has no purge, so a cancel is repeated until it meets the read.
  const std::uint64_t start = TickMs();
  const std::uint32_t bound = ScaleTimeout(kStopTimeoutMs);
  bool ended = false;
  for (;;) {
    if (m_pNetPort) m_pNetPort->Cancel();
    const std::uint32_t slice = std::min<std::uint32_t>(50, RemainingMs(bound, start));
    std::unique_lock lock(m_mxStop);
    ended = m_cvStop.wait_for(lock, std::chrono::milliseconds(slice),
                              [this] { return m_bRecvDone; });
    if (ended || RemainingMs(bound, start) == 0) break;
  }
  if (!ended && m_pNetPort) {
    // Every wait of the thread ends on the purge, so this is a safety net:
    // closing the port under the thread makes its reads fail at once. The
    // thread is never killed, so it cannot leave the queue's lock held.
    Debug("CHdlcAdapter::StopRecvThread the receive thread did not stop; closing the port");
    m_pNetPort->Close();
    m_lPortStatus = PORT_STATUS_CLOSED;
  }
  m_RecvThread.join();
  // A purge that the thread did not need (it saw the stop flag first) must
  // not fail the worker's next read.
  if (m_pNetPort) m_pNetPort->ResetPurge();
  return true;
}

CHdlcDeframer::Event CHdlcAdapter::DeframeBuffered() {
  std::size_t consumed = 0;
  const CHdlcDeframer::Event event =
      m_Deframer.Feed(m_pRxBuf.get() + m_nRxPos, m_nRxLen - m_nRxPos, consumed);
  m_nRxPos += consumed;
  m_nFrames = m_Deframer.Frames();
  m_nBadFrames = m_Deframer.BadFrames();
  m_nOverflows = m_Deframer.Overflows();
  return event;
}

void CHdlcAdapter::ReceiveLoop(INetPort* port) {
  m_Deframer.Reset();
  while (m_lStopRecv == 0) {
    if (m_nRxPos == m_nRxLen) {
      std::size_t got = 0;
      if (!port->Read(m_pRxBuf.get(), kReadChunk, got, kInfiniteMs)) {
        // Purge, closed connection or no socket: pause briefly (a stop ends
        // the pause) so that a port that fails at once is not spun on.
        std::unique_lock lock(m_mxStop);
        m_cvStop.wait_for(lock, std::chrono::milliseconds(ScalePause(kSyncRetryPauseMs)),
                          [this] { return m_lStopRecv != 0; });
        continue;
      }
      ++m_nPortReads;
      m_nRxPos = 0;
      m_nRxLen = got;
    }
    if (DeframeBuffered() == CHdlcDeframer::Event::kFrame) {
      m_FrameQueue.PushFrame(m_Deframer.Payload(), m_Deframer.PayloadLength());
    }
  }
  {
    std::lock_guard lock(m_mxStop);
    m_bRecvDone = true;
  }
  m_cvStop.notify_all();
}

bool CHdlcAdapter::ReadFrameSync(std::uint8_t* buffer, std::size_t capacity,
                                 std::size_t& length, std::uint32_t timeoutMs) {
  const std::uint64_t start = TickMs();
  m_Deframer.Reset();
  for (;;) {
    if (timeoutMs != kInfiniteMs && TickMs() - start > timeoutMs) return false;
    INetPort* port = m_pNetPort.get();
    if (!port) return false;
    if (m_nRxPos == m_nRxLen) {
      const std::uint32_t wait =
          std::min(ScaleTimeout(kSyncReadTimeoutMs), RemainingMs(timeoutMs, start));
      std::size_t got = 0;
      if (!port->Read(m_pRxBuf.get(), kReadChunk, got, wait)) {
        PauseMs(kSyncRetryPauseMs);
        continue;
      }
      ++m_nPortReads;
      m_nRxPos = 0;
      m_nRxLen = got;
    }
    switch (DeframeBuffered()) {
      case CHdlcDeframer::Event::kNeedMore:
        break;
      case CHdlcDeframer::Event::kBadFrame:
        return false;  // no further waiting
      case CHdlcDeframer::Event::kFrame:
        length = std::min(m_Deframer.PayloadLength(), capacity);
        std::memcpy(buffer, m_Deframer.Payload(), length);
        return true;
    }
  }
}

bool CHdlcAdapter::Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                        std::uint32_t timeoutMs) {
  length = 0;
  if (m_lPortStatus != PORT_STATUS_NORMAL) return false;
  const bool ok = m_RecvThread.joinable()
                      ? m_FrameQueue.WaitFrame(buffer, capacity, length, timeoutMs)
                      : ReadFrameSync(buffer, capacity, length, timeoutMs);
  if (ok) Trace("HDLC << ", buffer, length);
  return ok;
}

bool CHdlcAdapter::ReadDirect(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                              std::uint32_t timeoutMs) {
  length = 0;
  if (m_lPortStatus != PORT_STATUS_NORMAL || !m_pNetPort) return false;
  if (m_RecvThread.joinable()) {
    Debug("CHdlcAdapter::ReadDirect while the receive thread runs");
    return false;
  }
  if (m_nRxPos < m_nRxLen) {
    // Bytes a bulk read fetched beyond the last frame come first.
    length = std::min(capacity, m_nRxLen - m_nRxPos);
    std::memcpy(buffer, m_pRxBuf.get() + m_nRxPos, length);
    m_nRxPos += length;
  } else if (!m_pNetPort->Read(buffer, capacity, length, timeoutMs)) {
    return false;
  }
  Trace("RAW << ", buffer, length);
  return true;
}

void CHdlcAdapter::SetExpectedResponse(const std::uint8_t* bytes, std::size_t length) {
  m_FrameQueue.SetExpectedResponse(bytes, length);
}

bool CHdlcAdapter::WriteHdlc(bool leadingFlag, const std::uint8_t* payload, std::size_t length,
                             std::uint32_t timeoutMs) {
  if (m_lPortStatus != PORT_STATUS_NORMAL) {
    Debug("CHdlcAdapter::WriteHdlc m_lPortStatus != PORT_STATUS_NORMAL");
    return false;
  }
  if (!m_pNetPort || !m_pFrameBuf) return false;
  // The encode buffer is sized for the largest frame of the protocol; a
  // longer payload would overrun it.
  if (HdlcEncodedBound(length) > kFrameBufferSize) {
    Debug("CHdlcAdapter::WriteHdlc payload too long");
    return false;
  }
  m_nFrameLen = HdlcEncode(payload, length, m_pFrameBuf.get(), leadingFlag);
  Trace("HDLC >> ", payload, length);
  if (!m_pNetPort->Write(m_pFrameBuf.get(), m_nFrameLen, timeoutMs)) {
    m_strError = m_pNetPort->LastWriteErrorText();
    return false;
  }
  return true;
}

bool CHdlcAdapter::WriteDirect(const std::uint8_t* data, std::size_t length,
                               std::uint32_t timeoutMs) {
  if (!m_pNetPort) {
    Debug("CHdlcAdapter::Write> m_pNetPort == NULL\n");
    return false;
  }
  if (m_lPortStatus != PORT_STATUS_NORMAL) {
    Debug("CHdlcAdapter::WriteDirect m_lPortStatus != PORT_STATUS_NORMAL");
    return false;
  }
  Trace("RAW >> ", data, length);
  if (!m_pNetPort->Write(data, length, timeoutMs)) {
    m_strError = m_pNetPort->LastWriteErrorText();
    Debug("CHdlcAdapter::WriteDirect " + std::to_string(m_pNetPort->LastWriteError()));
    return false;
  }
  return true;
}

bool CHdlcAdapter::WriteFrameBuffer(std::uint32_t timeoutMs) {
  if (!m_pFrameBuf) {
    Debug("CHdlcAdapter::Write> m_pNetPort == NULL\n");
    return false;
  }
  return WriteDirect(m_pFrameBuf.get(), std::min(m_nFrameLen, kFrameBufferSize), timeoutMs);
}

int CHdlcAdapter::LastError() const { return m_pNetPort ? m_pNetPort->LastError() : 0; }

AdapterStats CHdlcAdapter::Stats() const {
  AdapterStats s;
  s.frames = m_nFrames;
  s.badFrames = m_nBadFrames;
  s.overflows = m_nOverflows;
  s.portReads = m_nPortReads;
  return s;
}

}  // namespace zel
