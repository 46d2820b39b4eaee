#include "transport/arp_cache.h"

#include "platform/clock.h"
#include "platform/process.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

constexpr std::uint32_t kFlushTimeoutMs = 10000;
// What the shell answers for a program it cannot find or cannot execute.
constexpr int kShellNotFound = 127;
constexpr int kShellNotExecutable = 126;

}  // namespace

bool FlushArpCache() {
  const std::string& command = GetNetworkProfile().arpFlushCommand;
  if (command.empty()) return true;
  // A command that exits non-zero (for example without the right to flush) still
  // ran; only one that cannot be started is reported. The command goes through
  // the shell, which itself always starts: a missing or non-executable program
  // shows in its exit status.
  const CommandOutcome outcome = RunShellCommand(command, ScaleTimeout(kFlushTimeoutMs));
  if (!outcome.started) return false;
  return !(outcome.finished && (outcome.exitCode == kShellNotFound || outcome.exitCode == kShellNotExecutable));
}

}  // namespace zel
