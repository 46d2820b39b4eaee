#pragma once
// The wireless module's downloader commands on a position's TCP link: each
// request framed, sent and answered (wire structures in dloader_commands.h).
// Time-outs are protocol milliseconds; failures are logged to the link's log.
#include <cstddef>
#include <cstdint>

#include "protocol/tcp_link.h"

namespace zel {

class CDloaderExchange {
 public:
  // Attempts and time-outs of the commands (protocol ms).
  static constexpr int EXECUTE_ATTEMPTS = 5;
  static constexpr int DIAG_WRITE_ATTEMPTS = 7;
  static constexpr std::uint32_t RETRY_PAUSE_MS = 300;
  static constexpr std::uint32_t DIAG_RESET_READ_TIMEOUT_MS = 7000;
  static constexpr std::uint32_t DLD_END_READ_TIMEOUT_MS = 7000;
  static constexpr std::uint32_t DIAG_WRITE_READ_TIMEOUT_MS = 5000;

  explicit CDloaderExchange(CTcpLink& link) : m_Link(link) {}

  // Request/response with up to 5 attempts; the caller has set the expected
  // response. expectedLength 0 accepts any length. The response is in the
  // link's Response()/ResponseLength().
  bool Execute(const std::uint8_t* request, std::size_t length, std::size_t expectedLength,
               bool leadingFlag, std::uint32_t readTimeoutMs);
  // One frame through the link; false when the read fails or the frame is
  // longer than `capacity`.
  bool ReadResponse(std::uint8_t* buffer, std::size_t capacity, std::size_t& length,
                    std::uint32_t timeoutMs);
  bool DIAG_Reset();
  bool DLD_Init(std::uint32_t unitType, std::uint32_t dataLength);
  // One data block (at most 4096 bytes), framed once and re-sent unchanged on
  // each of up to 7 attempts. Success needs an acknowledgement (02).
  bool DIAG_Write(std::uint32_t blockNumber, std::uint16_t blockLength,
                  const std::uint8_t* blockData);
  bool DLD_End(std::uint32_t unitType, std::uint32_t dataLength);

 private:
  // Sets the 02 prefix and runs Execute; logs `failLine` when it fails.
  bool ExecuteDloader(const std::uint8_t* request, std::size_t length, std::size_t expectedLength,
                      std::uint32_t readTimeoutMs, const char* failLine);

  CTcpLink& m_Link;
};

}  // namespace zel
