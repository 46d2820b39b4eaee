#pragma once
// A network port turned into an HDLC frame channel.
//
// The adapter owns its port. It writes frames (WriteHdlc) and raw bytes
// (WriteDirect), and reads frames either synchronously from the port (no
// receive thread) or from the frame queue that its receive thread fills
// (after StartRecvThread); the queue hands over the newest frame that
// matches the expected response (see frame_queue.h).
//
// Time-outs are REAL milliseconds (callers scale protocol time-outs with
// ScaleTimeout); kInfiniteMs is allowed for Read. The adapter's own fixed
// waits (the pause after a reopen or a thread start, the 2000 ms per-read
// bound of a synchronous read and its 100 ms retry pause, the receive
// thread's 10000 ms stop bound) are scaled internally.
//
// Threading: all operations are called by one worker thread; the receive
// thread only reads the port and fills the queue. The receive thread is
// stopped cooperatively (stop flag + port purge) and is never killed, so it
// never leaves the queue's lock held. The log sinks are only called on the
// worker's thread, inside its calls.
//
// Reads are done in bulk (up to kReadChunk bytes per port read); bytes read
// beyond a frame stay in the adapter for the next read, including the raw
// ReadDirect used by text exchanges.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "transport/frame_queue.h"
#include "transport/hdlc_codec.h"
#include "transport/hdlc_deframer.h"
#include "transport/net_port.h"

namespace zel {

struct AdapterStats {
  std::uint64_t frames = 0;      // valid frames cut from the stream
  std::uint64_t badFrames = 0;   // frames dropped for a bad FCS or too short
  std::uint64_t overflows = 0;   // partial frames dropped at 1024 raw bytes
  std::uint64_t portReads = 0;   // successful port reads by the adapter
};

class CHdlcAdapter {
 public:
  static constexpr long PORT_STATUS_NORMAL = 0;
  static constexpr long PORT_STATUS_CLOSED = 2;
  // Holds the largest frame: a download data block (7-byte header + 4096 bytes).
  static constexpr std::size_t kFrameBufferSize = HdlcEncodedBound(7 + 4096);  // 8212
  static constexpr std::size_t kReadChunk = 4096;
  static constexpr std::uint32_t kStopTimeoutMs = 10000;
  static constexpr std::uint32_t kSyncReadTimeoutMs = 2000;
  static constexpr std::uint32_t kSyncRetryPauseMs = 100;
  static constexpr std::uint32_t kReopenPauseMs = 100;
  static constexpr std::uint32_t kThreadStartPauseMs = 100;

  using LogSink = std::function<void(const std::string&)>;

  CHdlcAdapter();
  ~CHdlcAdapter();
  CHdlcAdapter(const CHdlcAdapter&) = delete;
  CHdlcAdapter& operator=(const CHdlcAdapter&) = delete;

  // Creates and opens a port of `portType` (PORT_TYPE_TCP / PORT_TYPE_UDP)
  // to ip:port; closes a port already open first.
  bool Open(const std::string& ip, std::uint16_t port, int portType);
  bool Close();
  // TCP connect time-out for the next Open, real ms (0: the port's default).
  void SetConnectTimeout(std::uint32_t timeoutMs) { m_nConnectTimeoutMs = timeoutMs; }

  bool StartRecvThread();
  bool StopRecvThread();
  bool IsReceiving() const { return m_RecvThread.joinable(); }

  // Encodes `payload` into the frame buffer and writes it.
  bool WriteHdlc(bool leadingFlag, const std::uint8_t* payload, std::size_t length,
                 std::uint32_t timeoutMs);
  // Writes bytes unchanged.
  bool WriteDirect(const std::uint8_t* data, std::size_t length, std::uint32_t timeoutMs);
  // Writes the frame the caller built in FrameBuffer() (FrameLength() bytes).
  bool WriteFrameBuffer(std::uint32_t timeoutMs);

  // One frame's payload: from the port when no receive thread runs (the
  // first valid frame; a bad frame fails the read), else the newest frame
  // matching the expected response. `length` is the count copied.
  bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
            std::uint32_t timeoutMs);
  // Raw bytes (1..capacity) for text exchanges; only while no receive thread runs.
  bool ReadDirect(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                  std::uint32_t timeoutMs);
  // Sets the response the queue waits for; call before writing the request.
  void SetExpectedResponse(const std::uint8_t* bytes, std::size_t length);

  // The encode buffer (kFrameBufferSize bytes while open, null when closed).
  std::uint8_t* FrameBuffer() { return m_pFrameBuf.get(); }
  std::size_t FrameLength() const { return m_nFrameLen; }
  void SetFrameLength(std::size_t length) { m_nFrameLen = length; }

  long PortStatus() const { return m_lPortStatus; }
  // The port's last error code (0 without a port).
  int LastError() const;
  // The port's error text copied after the last failed write.
  const std::string& Error() const { return m_strError; }
  // The owned port, null when closed (for statistics and tests).
  INetPort* Port() { return m_pNetPort.get(); }
  AdapterStats Stats() const;

  // One line per frame written or read ("HDLC >> ...", "RAW >> ...", "HDLC << ...").
  void SetTraceSink(LogSink sink) { m_traceSink = std::move(sink); }
  // Diagnostic texts; by default written to stderr when ZEL_DEBUG is set.
  void SetDebugSink(LogSink sink) { m_debugSink = std::move(sink); }

 private:
  bool CreateNetPort(const std::string& ip, std::uint16_t port, int portType);
  void ReceiveLoop(INetPort* port);
  bool ReadFrameSync(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                     std::uint32_t timeoutMs);
  // Feeds buffered bytes to the deframer until a frame ends or they run out.
  CHdlcDeframer::Event DeframeBuffered();
  void Debug(const std::string& text) const;
  void Trace(const char* prefix, const std::uint8_t* data, std::size_t length) const;

  std::atomic<long> m_lPortStatus{PORT_STATUS_CLOSED};
  std::thread m_RecvThread;
  std::atomic<long> m_lStopRecv{0};
  std::mutex m_mxStop;  // with m_cvStop: the receive thread's pauses and its end
  std::condition_variable m_cvStop;
  bool m_bRecvDone = false;
  std::mutex m_csPort;  // taken by Close
  std::unique_ptr<INetPort> m_pNetPort;
  CFrameQueue m_FrameQueue;
  std::unique_ptr<std::uint8_t[]> m_pFrameBuf;
  std::size_t m_nFrameLen = 0;
  std::string m_strError;
  std::uint32_t m_nConnectTimeoutMs = 0;

  // Stream state, used by the receive thread while it runs, else by the worker.
  CHdlcDeframer m_Deframer;
  std::unique_ptr<std::uint8_t[]> m_pRxBuf;
  std::size_t m_nRxPos = 0;
  std::size_t m_nRxLen = 0;
  std::atomic<std::uint64_t> m_nFrames{0}, m_nBadFrames{0}, m_nOverflows{0}, m_nPortReads{0};

  LogSink m_traceSink;
  LogSink m_debugSink;
};

}  // namespace zel
