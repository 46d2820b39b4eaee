#pragma once
// The router's verdict after an image unit: a result packet (router_packet.h)
// that the router sends unasked on the position's TCP link once it has
// flashed the unit.
#include <cstdint>

#include "protocol/tcp_link.h"

namespace zel {

// One wait for the result packet, in protocol ms (repeated by the caller until
// the packet comes or its own limit passes).
inline constexpr std::uint32_t ROUTER_RESULT_TIMEOUT_MS = 8000;

// Makes the link keep a result packet from now on. A router may flash and
// answer the moment the last byte of a unit arrives, before the wait starts;
// expecting the packet from the start of the unit keeps such an early answer
// in the frame queue for the wait.
void ExpectRouterResult(CTcpLink& link);
// One wait for the result packet; `result` is its code (ROUTER_RESULT_FLASHED
// when the router flashed the unit). False when none came within
// ROUTER_RESULT_TIMEOUT_MS or the frame was not a router packet.
bool ReceiveRouterResult(CTcpLink& link, std::uint32_t& result);

}  // namespace zel
