#pragma once
// Raw AT text with the wireless module on a position's TCP link: a command
// sent unchanged, the reply gathered until it matches a pattern. The AT
// operations of at_commands.h are built on it; `zelctl at` uses it directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/tcp_link.h"

namespace zel {

class CAtExchange {
 public:
  // Drain before the exchange, attempts, read chunk (protocol ms).
  static constexpr std::uint32_t AT_DRAIN_READ_TIMEOUT_MS = 300;
  static constexpr std::uint32_t AT_DRAIN_LIMIT_MS = 3000;
  static constexpr int AT_ATTEMPTS = 3;
  static constexpr std::size_t AT_READ_CHUNK = 2048;
  // A module that keeps talking cannot grow the reply without bound; beyond
  // this the oldest text is dropped (AT replies are a few hundred bytes).
  static constexpr std::size_t AT_REPLY_LIMIT = 64 * 1024;

  explicit CAtExchange(CTcpLink& link) : m_Link(link) {}

  // Drains, then up to 3 attempts: send `command` unchanged, accumulate the
  // reply for at most `timeoutMs` after the write, upper-case it and search it
  // for `pattern`. On success `response` is the upper-cased reply. Use only
  // while the link's receive thread is stopped.
  bool ExecuteAtCommand(const char* command, std::size_t length, std::string& response,
                        std::string_view pattern, std::uint32_t timeoutMs);
  bool ExecuteAtCommand(std::string_view command, std::string& response, std::string_view pattern,
                        std::uint32_t timeoutMs) {
    return ExecuteAtCommand(command.data(), command.size(), response, pattern, timeoutMs);
  }

  CTcpLink& Link() { return m_Link; }

 private:
  void DrainInput();

  CTcpLink& m_Link;
};

}  // namespace zel
