/*
 * Helpers on the shared context: device delays are scaled, a terminal's reply delay also gets the
 * scaled slow-reply fault, and events and packets go to the report tagged with the terminal's
 * index and address text.
 */
#include "sim_context.h"

#include "platform/clock.h"
#include "platform/socket.h"

namespace zel::termsim {

std::uint32_t CSimContext::Scaled(std::uint32_t ms) { return ScalePause(ms); }

std::uint32_t CSimContext::ReplyDelay(const CSimTerminal& t, std::uint32_t deviceMs) const {
  const std::uint64_t total = static_cast<std::uint64_t>(Scaled(deviceMs)) + Scaled(faults.SlowMs(t.index));
  // The sum is kept in 64 bits and clamped, so two large scaled delays saturate at 0xFFFFFFFF ms
  // rather than wrapping to a short delay.
  return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(total);
}

void CSimContext::Event(const CSimTerminal& t, const std::string& kind, nlohmann::json fields,
                        const std::string& text) {
  report.Event(t.index, FormatIpv4Host(t.address), kind, std::move(fields), text);
}

void CSimContext::Packet(const CSimTerminal& t, bool inbound, const std::string& text) {
  // The verbose check comes first, so quiet runs never format the address.
  if (report.Verbose()) report.Packet(t.index, FormatIpv4Host(t.address), inbound, text);
}

}  // namespace zel::termsim
