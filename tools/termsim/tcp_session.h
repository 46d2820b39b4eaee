#pragma once
// One TCP connection to a terminal's device port. The router's upgrade service
// sees three kinds of traffic on it and tells them apart as the terminal does:
//  - HDLC frames (opened by a flag 0x7E): router packets (first byte 0xFF) for the
//    router itself, anything else for the wireless module's downloader;
//  - after a "RUT Pkt" begin packet, exactly the announced number of raw image
//    bytes, whatever their values (flags included), then a framed result packet
//    once the router has flashed the image;
//  - outside frames, text lines ending in CR: AT commands for the wireless
//    module, echoed and answered while it runs its normal software.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim_context.h"

namespace zel::termsim {

class CTcpSession {
 public:
  // Largest raw frame kept (a 4096-byte data block fully escaped); longer runs
  // without a flag are dropped as a device would.
  static constexpr std::size_t kMaxRawFrame = 2 * (7 + 4096 + 2) + 2;
  // Longest AT command line kept (the longest command the client builds is 1023).
  static constexpr std::size_t kMaxTextLine = 2048;
  // Largest router image unit accepted (bytes); larger announcements are refused.
  static constexpr std::uint32_t kMaxRouterUnit = 512u * 1024 * 1024;

  CTcpSession(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer);
  ~CTcpSession();
  CTcpSession(const CTcpSession&) = delete;
  CTcpSession& operator=(const CTcpSession&) = delete;

  // Registers with the loop; false when that fails (the session is then closed).
  bool Start();
  std::uint64_t Id() const { return m_id; }
  bool IsClosed() const { return m_fd < 0; }

  // Queues a frame (leading flag) or raw bytes, sent after `delayMs`; replies
  // keep their order even when delays differ.
  void SendFrame(const std::uint8_t* payload, std::size_t length, std::uint32_t delayMs, bool corruptFcs);
  void SendBytes(const std::string& bytes, std::uint32_t delayMs);
  // Ends the connection (with a reset when `reset`), recording what was cut off.
  void Close(const std::string& why, bool reset);

  // Called once when the connection has closed; the owner deletes the session later.
  std::function<void(std::uint64_t id)> onClosed;

 private:
  enum class Mode { kIdle, kFrame, kText };

  void OnEvents(std::uint32_t events);
  void ReadAvailable();
  void Feed(const std::uint8_t* data, std::size_t length);
  void FeedByte(std::uint8_t byte);
  std::size_t FeedRaw(const std::uint8_t* data, std::size_t length);
  void OnFrame(const std::uint8_t* raw, std::size_t length);
  void OnRouterPacket(const std::uint8_t* payload, std::size_t length);
  void OnText(const std::string& line);
  void FinishRouterUnit();
  void Append(const std::uint8_t* data, std::size_t length);
  void Flush();
  void BadInput(const std::string& what);
  CSimTerminal& Terminal() { return m_ctx.terminals[static_cast<std::size_t>(m_terminal)]; }

  CSimContext& m_ctx;
  int m_fd;
  std::uint64_t m_id;
  int m_terminal;
  std::string m_peer;
  bool m_registered = false;

  // Input.
  Mode m_mode = Mode::kIdle;
  bool m_dropping = false;
  std::vector<std::uint8_t> m_buf;
  std::uint64_t m_bytesIn = 0;
  std::uint64_t m_resetAt = UINT64_MAX;
  std::uint32_t m_badInputs = 0;

  // Router image in progress.
  bool m_rawActive = false;
  RouterUnitRecord m_rawUnit;
  std::uint16_t m_rawCrc = 0xFFFF;

  // Output.
  std::vector<std::uint8_t> m_out;
  std::size_t m_outPos = 0;
  bool m_wantWrite = false;
  std::uint64_t m_lastDue = 0;
};

}  // namespace zel::termsim
