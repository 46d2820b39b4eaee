#pragma once
// Launching a helper command (for example the ARP-cache flush) without a console.
#include <cstdint>
#include <string>

namespace zel {

struct CommandOutcome {
  bool started = false;   // false: the command could not be started at all
  bool finished = false;  // false: still running when the time-out ended the wait (it was killed)
  int exitCode = -1;
};

// Runs `command` through /bin/sh -c with its output discarded and waits at most
// `timeoutMs` real milliseconds for it.
CommandOutcome RunShellCommand(const std::string& command, std::uint32_t timeoutMs);

}  // namespace zel
