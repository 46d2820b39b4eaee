/*
 * Starts child processes with posix_spawn, sends their stdout and stderr to files and waits on
 * them by polling against a deadline. SpawnProcess and WaitProcess are meant for long-lived
 * children, and KillProcess ends and reaps them. RunProcess chains the three inside a TempDir that
 * holds the output files, and reads those files back once the child has ended or been killed. A
 * child is reaped by exactly one of WaitProcess or KillProcess.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock.h"
#include "support/temp_env.h"

extern char** environ;

namespace zel::test {

namespace {

constexpr std::uint32_t kPollMs = 10;

}  // namespace

pid_t SpawnProcess(const std::vector<std::string>& argv, const std::string& outPath,
                   const std::string& errPath, std::string& error) {
  if (argv.empty()) {
    error = "nothing to run";
    return -1;
  }
  std::vector<char*> args;
  // posix_spawn takes non-const char* pointers; the strings in argv outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errPath == outPath) {
    // When both paths match, stderr is a duplicate of the stdout descriptor, so the two streams
    // share one file offset and keep their order instead of overwriting each other's bytes.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  // Resets these signals to their default actions, because ignored dispositions in the test
  // process would otherwise carry over into the child across exec.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

int WaitProcess(pid_t pid, std::uint32_t timeoutMs) {
  const std::uint64_t start = TickMs();
  while (true) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // A signal-ended child maps above 128: SIGKILL (9) gives 137.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return 255;
    // On time-out the child is left running and unreaped; the caller decides whether to kill it.
    if (TickMs() - start > timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

void KillProcess(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, std::uint32_t timeoutMs,
                         bool mergeStderr) {
  ProcessResult result;
  TempDir dir;
  const std::string outPath = dir.File("stdout");
  const std::string errPath = mergeStderr ? outPath : dir.File("stderr");
  const pid_t pid = SpawnProcess(argv, outPath, errPath, result.error);
  // Spawn failure leaves exitCode at -1 with error set and no output read.
  if (pid <= 0) return result;
  result.exitCode = WaitProcess(pid, timeoutMs);
  if (result.exitCode < 0) {
    // Kills and reaps the child, so no zombie remains and its output files are complete before
    // they are read.
    KillProcess(pid);
    result.timedOut = true;
  }
  result.out = ReadFileBytes(outPath);
  if (!mergeStderr) result.err = ReadFileBytes(errPath);
  return result;
}

}  // namespace zel::test
