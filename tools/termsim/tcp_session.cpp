/*
 * Reads one device-port TCP byte stream and answers as a terminal would. OnReceived passes bytes
 * to FeedRaw while a router image is active, and otherwise feeds them one at a time to FeedByte,
 * which separates flag-delimited frames from text lines. Decoded frames go to OnRouterPacket when
 * they carry the router marker and to the downloader handler otherwise; text lines go to the AT
 * responder. A RUT packet switches the session into raw mode, FinishRouterUnit records the image
 * and schedules the result frame after the flash delay, and OnClosing records an image that was
 * cut off.
 */
#include "tcp_session.h"

#include "at_responder.h"
#include "downloader.h"
#include "platform/crc16.h"
#include "platform/escape.h"
#include "platform/socket.h"
#include "protocol/router/router_packet.h"
#include "sim_wire.h"
#include "transport/hdlc_codec.h"

namespace zel::termsim {

namespace {

// The result packet as this router writes it; the host reads only its marker,
// length and code.
RouterPacketBytes ResultPacket(std::uint32_t code) {
  RouterPacket packet;
  packet.SetName("RUT Result");
  packet.value = code;
  return EncodeRouterPacket(packet);
}

}  // namespace

CTcpSession::CTcpSession(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer)
    : CSimConnection(ctx, fd, id, terminal, std::move(peer), "tcp", "TCP connection") {
  // Reserves buffer space so ordinary frames and lines fit without reallocating.
  m_buf.reserve(1024);
}

void CTcpSession::OnStarted() {
  CSimTerminal& t = Terminal();
  ++t.tcpConnections;
  // A reset fault's number is the byte count after which the connection closes, and 0 closes it at
  // once. Without the fault m_resetAt stays UINT64_MAX, so the limit in OnReceived is not reached
  // in practice.
  if (const FaultSpec* reset = m_ctx.faults.Find(FaultKind::kReset, t.index)) {
    m_resetAt = reset->number;
    if (m_resetAt == 0) {
      m_ctx.Event(t, "fault", {{"fault", "reset"}, {"bytes", 0}}, "fault: connection reset at once");
      Close("reset (fault)", true);
    }
  }
}

void CTcpSession::OnReceived(const std::uint8_t* data, std::size_t length) {
  // An injected reset cuts the stream exactly after the configured byte count.
  bool resetAfter = false;
  // Example: with m_resetAt 100, m_bytesIn 90 and a 25-byte chunk, only 10 bytes are handled
  // before the reset.
  if (m_bytesIn + length >= m_resetAt) {
    length = static_cast<std::size_t>(m_resetAt - m_bytesIn);
    resetAfter = true;
  }
  m_bytesIn += length;
  std::size_t i = 0;
  // Handlers may close the session part way through a chunk, and raw mode can start or end inside
  // a chunk, so each step checks again.
  while (i < length && !IsClosed()) {
    if (m_rawActive) {
      i += FeedRaw(data + i, length - i);
      continue;
    }
    FeedByte(data[i++]);
  }
  if (resetAfter && !IsClosed()) {
    m_ctx.Event(Terminal(), "fault", {{"fault", "reset"}, {"bytes", m_resetAt}},
                "fault: connection reset after " + std::to_string(m_resetAt) + " bytes");
    Close("reset (fault)", true);
  }
}

// Example: announced 1000, received 900, chunk of 300: 100 bytes are taken and the unit finishes.
// The caller then sends the other 200 bytes to FeedByte as ordinary input. The CRC runs from
// 0xFFFF and is complemented at the end.
std::size_t CTcpSession::FeedRaw(const std::uint8_t* data, std::size_t length) {
  const std::uint32_t remaining = m_rawUnit.announced - m_rawUnit.received;
  const std::size_t take = length < remaining ? length : remaining;
  m_rawCrc = Crc16UpdateBlock(m_rawCrc, data, take);
  m_rawUnit.received += static_cast<std::uint32_t>(take);
  if (m_ctx.report.Verbose()) {
    m_ctx.Packet(Terminal(), true,
                 "RAW(" + std::to_string(take) + " B, " + std::to_string(m_rawUnit.received) + "/" +
                     std::to_string(m_rawUnit.announced) + ")");
  }
  if (m_rawUnit.received == m_rawUnit.announced) FinishRouterUnit();
  return take;
}

void CTcpSession::FeedByte(std::uint8_t byte) {
  // m_buf holds the escaped frame bytes without flags. At least 3 are needed before a decode is
  // tried.
  if (byte == kHdlcFlag) {
    // A flag ends any drop and opens a fresh frame.
    if (m_dropping) {
      m_dropping = false;
      m_buf.clear();
      m_mode = Mode::kFrame;
      return;
    }
    if (m_mode == Mode::kText) {
      // Text interrupted by a flag: the bytes were a frame sent without a leading flag.
      if (m_buf.size() >= 3) OnFrame(m_buf.data(), m_buf.size());
      m_buf.clear();
      m_mode = Mode::kIdle;
      return;
    }
    // The flag closes a frame and the mode returns to idle. The next frame can therefore start
    // with a flag, or with a non-printable byte, or be caught by the text-interrupted branch
    // above.
    if (m_buf.size() >= 3) {
      OnFrame(m_buf.data(), m_buf.size());
      m_buf.clear();
      m_mode = Mode::kIdle;
      return;
    }
    // A leading flag, or a flag after one or two stray bytes: those bytes stay
    // and become the start of the next frame (which then fails its check).
    m_mode = Mode::kFrame;
    return;
  }
  // A dropped text line ends at its CR or LF; a dropped frame ends only at the next flag.
  if (m_dropping) {
    if (m_mode == Mode::kText && (byte == '\r' || byte == '\n')) {
      m_dropping = false;
      m_mode = Mode::kIdle;
    }
    return;
  }
  if (m_mode == Mode::kIdle) {
    if (byte == '\r' || byte == '\n' || byte == 0) return;  // stray line ends between commands
    // The first byte after idle decides the mode: printable ASCII starts a text line, anything
    // else starts an unflagged frame.
    m_mode = (byte >= 0x20 && byte < 0x7F) ? Mode::kText : Mode::kFrame;
  }
  if (m_mode == Mode::kText) {
    if (byte == '\r' || byte == '\n') {
      OnText(std::string(m_buf.begin(), m_buf.end()));
      m_buf.clear();
      m_mode = Mode::kIdle;
      return;
    }
    // An overlong line is discarded along with the rest of it up to its line end.
    if (m_buf.size() >= kMaxTextLine) {
      BadInput("text line longer than " + std::to_string(kMaxTextLine) + " bytes dropped");
      m_buf.clear();
      m_dropping = true;
      return;
    }
    m_buf.push_back(byte);
    return;
  }
  if (m_buf.size() >= kMaxRawFrame) {
    BadInput("frame longer than " + std::to_string(kMaxRawFrame) + " bytes dropped");
    m_buf.clear();
    m_dropping = true;
    return;
  }
  m_buf.push_back(byte);
}

void CTcpSession::OnFrame(const std::uint8_t* raw, std::size_t length) {
  // The decoded payload is never longer than its escaped form, so a buffer of kMaxRawFrame bytes
  // is large enough.
  std::uint8_t payload[kMaxRawFrame];
  const std::size_t n = HdlcDecode(raw, length, payload);
  // A return of 0 means the frame failed its check; payload[0] is read only after this test.
  if (n == 0) {
    BadInput("frame of " + std::to_string(length) + " bytes with a bad FCS dropped");
    return;
  }
  if (payload[0] == rpkt::kMarker) {
    OnRouterPacket(payload, n);
    return;
  }
  CSimTerminal& t = Terminal();
  FrameReply reply = HandleDownloaderFrame(m_ctx, t, payload, n);
  if (reply.send) SendFrame(reply.payload.data(), reply.payload.size(), reply.delayMs, reply.corruptFcs);
}

void CTcpSession::OnRouterPacket(const std::uint8_t* payload, std::size_t length) {
  CSimTerminal& t = Terminal();
  RouterPacket packet;
  if (!DecodeRouterPacket(payload, length, packet)) {
    BadInput("router packet of " + std::to_string(length) + " bytes ignored");
    return;
  }
  m_ctx.Packet(t, true, DescribeRouterPacket(packet));
  // DLOAD only marks the terminal; only RUT goes on, and packet.value is its image size.
  switch (RouterPacketKindOf(packet)) {
    case PKT_DLOAD:
      t.dloadAnnounced = true;
      m_ctx.Event(t, "dload_packet", nlohmann::json::object(), "wireless download announced");
      return;
    case PKT_RUT:
      break;
    default:
      BadInput("unknown router packet \"" + packet.Name() + "\" ignored");
      return;
  }
  // Example: a value of 0, or 600 MiB (above the 512 MiB limit), records result "1" and sends a
  // failure frame without entering raw mode.
  if (packet.value == 0 || packet.value > kMaxRouterUnit) {
    // Nothing the router could flash: it answers with a failure at once.
    RouterUnitRecord record;
    record.atMs = m_ctx.report.NowMs();
    record.announced = packet.value;
    record.result = "1";
    t.routerUnits.push_back(record);
    m_ctx.Event(t, "router_unit", ToJson(record),
                "router image of " + std::to_string(packet.value) + " B refused");
    const RouterPacketBytes result = ResultPacket(1);
    SendFrame(result.data(), result.size(), m_ctx.ReplyDelay(t, 0), false);
    return;
  }
  // From here on, the following bytes, even those left in the current chunk, count as image data.
  m_rawActive = true;
  m_rawUnit = RouterUnitRecord{};
  m_rawUnit.atMs = m_ctx.report.NowMs();
  m_rawUnit.announced = packet.value;
  m_rawCrc = 0xFFFF;
  m_ctx.Event(t, "router_unit_begin", {{"announced", packet.value}},
              "router image of " + std::to_string(packet.value) + " B announced");
}

void CTcpSession::FinishRouterUnit() {
  CSimTerminal& t = Terminal();
  m_rawActive = false;
  // Completes the CRC that FeedRaw started at 0xFFFF.
  m_rawUnit.crc16 = static_cast<std::uint16_t>(~m_rawCrc);
  m_rawUnit.intact = true;
  m_rawUnit.atMs = m_ctx.report.NowMs();

  const FaultSpec* fault = m_ctx.faults.Find(FaultKind::kResult, t.index);
  // A result fault with `none` sends nothing; otherwise its number replaces the normal flashed
  // code.
  const bool silent = fault != nullptr && fault->none;
  const std::uint32_t code = fault != nullptr ? fault->number : ROUTER_RESULT_FLASHED;
  m_rawUnit.result = silent ? "none" : "pending";
  t.routerUnits.push_back(m_rawUnit);
  // The unit is stored by index because later push_backs may move the vector's elements.
  const std::size_t unitIndex = t.routerUnits.size() - 1;
  m_ctx.Event(t, "router_unit", ToJson(m_rawUnit),
              "router image received: " + std::to_string(m_rawUnit.received) + " B, crc " +
                  Hex16Text(m_rawUnit.crc16) + ", flashing");
  if (silent) {
    m_ctx.Event(t, "fault", {{"fault", "result"}, {"result", "none"}}, "fault: no router result");
    return;
  }
  // The timer keeps the context, the session id and the index rather than this object. At expiry
  // the session is looked up again; if it is gone, the unit is marked "unsent".
  CSimContext& ctx = m_ctx;
  const std::uint64_t sessionId = Id();
  const int terminalIndex = t.index;
  // The result goes out when the flash is done, on this connection if it still exists.
  ctx.loop.After(ctx.ReplyDelay(t, ctx.timings.flashMs), [&ctx, sessionId, terminalIndex, unitIndex, code] {
    CSimTerminal& tt = ctx.terminals[static_cast<std::size_t>(terminalIndex)];
    auto* session = dynamic_cast<CTcpSession*>(ctx.findSession(sessionId));
    tt.routerUnits[unitIndex].result = session != nullptr ? std::to_string(code) : "unsent";
    // The router version changes on a flashed result even when the frame could not be sent.
    if (code == ROUTER_RESULT_FLASHED && !tt.newRouterVersion.empty()) tt.routerVersion = tt.newRouterVersion;
    ctx.Event(tt, "router_result", {{"result", code}, {"sent", session != nullptr}},
              "router flashed, result " + std::to_string(code) +
                  (session != nullptr ? "" : " (connection gone, not sent)"));
    if (session == nullptr) return;
    // The FCS fault is rolled when the result is sent, not when the image arrives.
    const bool corrupt = ctx.faults.Roll(FaultKind::kFcs, terminalIndex);
    ctx.Packet(tt, false, "RESULT(" + std::to_string(code) + ")" + (corrupt ? " [bad FCS]" : ""));
    const RouterPacketBytes packet = ResultPacket(code);
    session->SendFrame(packet.data(), packet.size(), 0, corrupt);
  });
}

void CTcpSession::OnText(const std::string& line) {
  CSimTerminal& t = Terminal();
  m_ctx.Packet(t, true, "AT " + QuoteForPrinting(line));
  // Only the wireless module's normal software reads AT commands; the downloader
  // and a restarting module stay silent (the client then takes the module to be
  // in its downloader).
  if (t.mode != WirelessMode::kNormal) return;
  // The echo is sent first, then any answer; the answer's delay also includes the device time the
  // responder reports.
  const AtReply reply = HandleAtCommand(m_ctx, t, line);
  // The modem echoes what it received.
  const std::string echo = line + "\r";
  if (!reply.answer) {
    SendBytes(echo, m_ctx.ReplyDelay(t, 0));
    return;
  }
  m_ctx.Packet(t, false, "AT " + QuoteForPrinting(reply.text));
  SendBytes(echo, m_ctx.ReplyDelay(t, 0));
  SendBytes(reply.text, m_ctx.ReplyDelay(t, reply.deviceMs));
}

void CTcpSession::SendFrame(const std::uint8_t* payload, std::size_t length, std::uint32_t delayMs,
                            bool corruptFcs) {
  // Frames the payload, with a corrupted FCS if asked, and queues it like any other bytes.
  const std::vector<std::uint8_t> frame = EncodeDeviceFrame(payload, length, corruptFcs);
  SendBytes(std::string(frame.begin(), frame.end()), delayMs);
}

void CTcpSession::OnClosing() {
  // Only an unfinished image needs a record when the connection closes.
  if (!m_rawActive) return;
  // The image broke off: the router keeps what it has and flashes nothing.
  CSimTerminal& t = Terminal();
  m_rawActive = false;
  m_rawUnit.crc16 = static_cast<std::uint16_t>(~m_rawCrc);
  m_rawUnit.intact = false;
  m_rawUnit.atMs = m_ctx.report.NowMs();
  t.routerUnits.push_back(m_rawUnit);
  m_ctx.Event(t, "router_unit", ToJson(m_rawUnit),
              "router image broken off after " + std::to_string(m_rawUnit.received) + " of " +
                  std::to_string(m_rawUnit.announced) + " B");
}

}  // namespace zel::termsim
