#include "protocol/at/at_exchange.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "match/response_matcher.h"
#include "platform/clock.h"

namespace zel {
namespace {

// An unmatched reply goes to the log as one line; a line at the log's limit
// would be dropped whole, so a very long reply is shortened for the log only.
constexpr std::size_t LOGGED_REPLY_MAX = ILogSink::kLineLimit - 64;

void UpperCase(std::string& text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i)
    text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

}  // namespace

void CAtExchange::DrainInput() {
  // Whatever the module sent unasked (a late reply, an unsolicited line) must
  // not be taken for the answer to the next command.
  const std::uint64_t start = TickMs();
  const std::uint64_t limit = ScaleTimeout(AT_DRAIN_LIMIT_MS);
  std::uint8_t discard[256];
  std::size_t received = 0;
  while (TickMs() - start < limit) {
    if (!m_Link.Adapter().ReadDirect(discard, sizeof discard, received,
                                     ScaleTimeout(AT_DRAIN_READ_TIMEOUT_MS)) ||
        received == 0)
      break;
  }
}

bool CAtExchange::ExecuteAtCommand(const char* command, std::size_t length, std::string& response,
                                   std::string_view pattern, std::uint32_t timeoutMs) {
  CHdlcAdapter& adapter = m_Link.Adapter();
  ILogSink* log = m_Link.Log();
  if (adapter.Port() == nullptr || command == nullptr) return false;
  if (adapter.IsReceiving()) {
    // The receive thread would take the reply bytes for frames.
    LogLine(log, "ExecuteAtCommand> receive thread running");
    return false;
  }
  DrainInput();

  CRegex regex;
  if (!regex.Compile(pattern)) {
    LogLine(log, "ExecuteAtCommand> bad pattern %s: %s", std::string(pattern).c_str(),
            regex.ErrorText().c_str());
    return false;
  }
  const std::uint32_t timeout = ScaleTimeout(timeoutMs);
  std::string reply;
  std::vector<std::uint8_t> chunk(AT_READ_CHUNK);
  for (int attempt = 1; attempt <= AT_ATTEMPTS; ++attempt) {
    reply.clear();
    m_Link.TraceText(">>", std::string_view(command, length));
    if (!m_Link.WriteDirect(reinterpret_cast<const std::uint8_t*>(command), length,
                            CTcpLink::WRITE_TIMEOUT_MS))
      continue;
    const std::uint64_t start = TickMs();
    for (std::uint64_t elapsed = 0; elapsed < timeout; elapsed = TickMs() - start) {
      std::size_t received = 0;
      // Each read waits at most for the rest of the time-out, so an attempt
      // never outlasts it.
      const auto remaining = static_cast<std::uint32_t>(timeout - elapsed);
      if (!adapter.ReadDirect(chunk.data(), chunk.size(), received, remaining) || received == 0) {
        // A port that fails at once (no connection) must not spin the loop.
        SleepRealMs(std::min<std::uint32_t>(remaining, 10));
        continue;
      }
      const std::size_t from = reply.size();
      reply.append(reinterpret_cast<const char*>(chunk.data()), received);
      UpperCase(reply, from);
      if (reply.size() > AT_REPLY_LIMIT) reply.erase(0, reply.size() - AT_REPLY_LIMIT);
      if (regex.IsFoundIn(reply)) {
        m_Link.TraceText("<<", reply);
        response = std::move(reply);
        return true;
      }
    }
    m_Link.TraceText("<<", reply);
    if (reply.size() > LOGGED_REPLY_MAX) {
      LogLine(log, "%.*s ... (%zu bytes)", static_cast<int>(LOGGED_REPLY_MAX), reply.c_str(),
              reply.size());
    } else {
      LogLine(log, "%s", reply.c_str());
    }
  }
  return false;
}

}  // namespace zel
