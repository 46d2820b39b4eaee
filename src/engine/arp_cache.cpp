#include "engine/arp_cache.h"

#include "platform/clock.h"
#include "platform/process.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

constexpr std::uint32_t kFlushTimeoutMs = 10000;

}  // namespace

bool FlushArpCache() {
  const std::string& command = GetNetworkProfile().arpFlushCommand;
  if (command.empty()) return true;
  // A command that exits non-zero (for example without the right to flush) still
  // ran; only one that cannot be started is reported.
  return RunShellCommand(command, ScaleTimeout(kFlushTimeoutMs)).started;
}

}  // namespace zel
