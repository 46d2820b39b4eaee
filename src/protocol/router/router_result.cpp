#include "protocol/router/router_result.h"

#include "protocol/router/router_packet.h"

namespace zel {

void ExpectRouterResult(CTcpLink& link) {
  const std::uint8_t marker = rpkt::kMarker;
  link.SetExpectedResponse(&marker, 1);
}

bool ReceiveRouterResult(CTcpLink& link, std::uint32_t& result) {
  // Setting the expected response clears a wake-up already given, so while
  // the wait is repeated for the same packet it is set only once: a packet
  // that arrives between two waits is then still found by the next one.
  const std::uint8_t marker = rpkt::kMarker;
  if (!link.Expects(&marker, 1)) ExpectRouterResult(link);
  if (!link.ReadFrame(ROUTER_RESULT_TIMEOUT_MS)) return false;
  return ParseRouterResult(link.Response(), link.ResponseLength(), result);
}

}  // namespace zel
