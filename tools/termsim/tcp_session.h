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
#include <string>
#include <vector>

#include "sim_connection.h"

namespace zel::termsim {

class CTcpSession : public CSimConnection {
 public:
  // Largest raw frame kept (a 4096-byte data block fully escaped); longer runs
  // without a flag are dropped as a device would.
  static constexpr std::size_t kMaxRawFrame = 2 * (7 + 4096 + 2) + 2;
  // Longest AT command line kept (the longest command the client builds is 1023).
  static constexpr std::size_t kMaxTextLine = 2048;
  // Largest router image unit accepted (bytes); larger announcements are refused.
  static constexpr std::uint32_t kMaxRouterUnit = 512u * 1024 * 1024;

  CTcpSession(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer);

  // Queues a frame (leading flag), sent after `delayMs`.
  void SendFrame(const std::uint8_t* payload, std::size_t length, std::uint32_t delayMs, bool corruptFcs);

 private:
  enum class Mode { kIdle, kFrame, kText };

  void OnStarted() override;
  void OnReceived(const std::uint8_t* data, std::size_t length) override;
  void OnClosing() override;
  std::size_t FeedRaw(const std::uint8_t* data, std::size_t length);
  void FeedByte(std::uint8_t byte);
  void OnFrame(const std::uint8_t* raw, std::size_t length);
  void OnRouterPacket(const std::uint8_t* payload, std::size_t length);
  void OnText(const std::string& line);
  void FinishRouterUnit();

  // Input.
  Mode m_mode = Mode::kIdle;
  bool m_dropping = false;
  std::vector<std::uint8_t> m_buf;
  std::uint64_t m_resetAt = UINT64_MAX;

  // Router image in progress.
  bool m_rawActive = false;
  RouterUnitRecord m_rawUnit;
  std::uint16_t m_rawCrc = 0xFFFF;
};

}  // namespace zel::termsim
