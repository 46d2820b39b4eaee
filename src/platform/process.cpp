/*
 * Runs a shell command in a child process whose standard streams are on /dev/null, polling every
 * 10 ms until it exits or the time-out passes.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"

extern char** environ;

namespace zel {

CommandOutcome RunShellCommand(const std::string& command, std::uint32_t timeoutMs) {
  CommandOutcome outcome;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  // The const is cast away because posix_spawn takes char* const*; the child inherits this
  // process's environment.
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return outcome;
  outcome.started = true;

  const std::uint64_t deadline = TickMs() + timeoutMs;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    // A failed waitpid returns with started true and finished false, without killing the child.
    if (done < 0) return outcome;
    if (TickMs() >= deadline) {
      // After the deadline the child is killed and waited for, so it is reaped; finished stays
      // false.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return outcome;
    }
    SleepRealMs(10);
  }
  outcome.finished = true;
  // A child ended by a signal has no exit status and reports -1.
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace zel
