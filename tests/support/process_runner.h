#pragma once
// Runs the built programs (zelctl, zel-mkpkg, zel-termsim) from tests: argument
// vectors rather than shell strings, output captured through files so a
// talkative child never blocks on a full pipe, and every wait bounded.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

struct ProcessResult {
  // The exit status; 128 + the signal's number when a signal ended it; -1 when
  // it could not start (see `error`) or did not end in time (`timedOut`).
  int exitCode = -1;
  bool timedOut = false;
  std::string out;    // stdout
  std::string err;    // stderr (empty when merged into `out`)
  std::string error;  // why it could not start
};

// Runs `argv[0]` (a path, no search) with the rest of `argv` as its arguments
// and the current environment, stdin from /dev/null. After `timeoutMs` the
// process is killed and `timedOut` set. With `mergeStderr` both streams go to
// `out` in the order written.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::uint32_t timeoutMs = 120000,
                         bool mergeStderr = false);

// The pieces, for a process that runs alongside the test (the simulator).
// Starts `argv[0]` with stdout to `outPath` and stderr to `errPath` (the same
// path: one file with both), stdin from /dev/null, SIGTERM, SIGINT and SIGPIPE
// at their defaults and no signal blocked (the test process may block some).
// The child's pid, or -1 with `error` set.
pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath, std::string& error);
// Waits at most `timeoutMs` for `pid` to end: its exit status (128 + signal
// number when a signal ended it), -1 on time-out (it still runs), 255 when it
// cannot be waited for.
int WaitProcess(pid_t pid, std::uint32_t timeoutMs);
// SIGKILL and reap.
void KillProcess(pid_t pid);

#ifdef ZEL_BIN_DIR
// The zelctl built beside the tests, and one run of it with `args`.
inline constexpr const char* kZelctlPath = ZEL_BIN_DIR "/src/cli/zelctl";
inline ProcessResult RunZelctl(std::vector<std::string> args, std::uint32_t timeoutMs = 120000) {
  args.insert(args.begin(), kZelctlPath);
  return RunProcess(args, timeoutMs);
}
#endif

}  // namespace zel::test
