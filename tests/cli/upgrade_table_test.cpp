// `zelctl upgrade --gateway` on a terminal: the live table redrawn in place.
// Runs the built zelctl in a pseudo-terminal shorter than the table, against a
// line of simulated terminals, and reads back every drawing.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "package/package_builder.h"
#include "package/firmware_package.h"
#include "support/temp_env.h"
#include "support/termsim_harness.h"

namespace zel {
namespace {

const std::string kZelctl = std::string(ZEL_BIN_DIR) + "/src/cli/zelctl";
constexpr int kTerminalRows = 10;
constexpr int kPositions = 12;
constexpr int kRunLimitMs = 120000;

struct PtyRun {
  int status = -1;
  std::string out;  // carriage returns removed
};

// Runs zelctl with `args` in a pseudo-terminal of `rows` rows; bounded.
PtyRun RunInPty(const std::vector<std::string>& args, int rows) {
  PtyRun run;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 160;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kZelctl.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(kZelctl.c_str(), argv.data());
    _exit(127);
  }
  int waited = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child has gone
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r') run.out.push_back(buffer[i]);
      }
      continue;
    }
    waited += 200;
    if (waited > kRunLimitMs) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(master);
  int raw = 0;
  waitpid(pid, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Each drawing starts by clearing to the end of the screen and writing the header.
std::vector<std::string> Drawings(const std::string& out) {
  const std::string mark = "\x1b[JPos ";
  std::vector<std::string> drawings;
  for (std::size_t at = out.find(mark); at != std::string::npos;) {
    const std::size_t next = out.find(mark, at + 1);
    drawings.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return drawings;
}

TEST(UpgradeTable, FitsAShortTerminalAndEndsWithEveryPositionsVerdict) {
  if (access(kZelctl.c_str(), X_OK) != 0) GTEST_SKIP() << "zelctl not built";
  test::TempDir dir;
  test::ScopedEnv env;
  env.Set("ZEL_LOG_DIR", dir.File("logs"));
  env.Set("ZEL_CONFIG", dir.File("CustomizedInfo.ini"));
  env.Set("ZEL_APP_PROFILE", dir.File("Quelix.ini"));
  env.Set("ZEL_TIMEOUT_SCALE", "0.2");
  const std::string router = dir.File("router.bin");
  const std::string wireless = dir.File("wireless.bin");
  ASSERT_TRUE(BuildPackageFile(UniformPackageSpec(PACKAGE_ROUTER, "21.260.00.01.000", 1, 20000, 3), router));
  ASSERT_TRUE(BuildPackageFile(UniformPackageSpec(PACKAGE_WIRELESS, "11.608.13.03.00", 2, 9000, 4), wireless));

  test::CTermSimHarness sim;
  sim.SetTimeScale("0.01");
  ASSERT_TRUE(sim.Start({"-n", std::to_string(kPositions), "--quiet"})) << sim.Error();
  const PtyRun run = RunInPty({"upgrade", "--router", router, "--wireless", wireless, "--gateway", test::kSimRouterIp},
                              kTerminalRows);
  ASSERT_TRUE(sim.Stop()) << sim.Error();

  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> drawings = Drawings(run.out);
  ASSERT_GE(drawings.size(), 2u) << run.out;
  // While running, a drawing never takes more lines than the terminal has
  // (the cursor rests on the last one): anything taller could not be redrawn
  // in place. It shows how many positions it leaves out.
  for (std::size_t i = 0; i + 1 < drawings.size(); ++i) {
    const auto lines = std::count(drawings[i].begin(), drawings[i].end(), '\n');
    EXPECT_LE(lines, kTerminalRows - 1) << drawings[i];
    EXPECT_NE(drawings[i].find(std::to_string(kPositions) + " positions: "), std::string::npos) << drawings[i];
  }
  // The last drawing is complete: every position with its verdict, then the summary.
  const std::vector<std::string> last = Lines(drawings.back());
  int successes = 0;
  for (const std::string& line : last) successes += line.find("Download successfully") != std::string::npos ? 1 : 0;
  EXPECT_EQ(successes, kPositions) << drawings.back();
  EXPECT_NE(std::find(last.begin(), last.end(), std::to_string(kPositions) + " passed, 0 failed"), last.end())
      << drawings.back();
}

}  // namespace
}  // namespace zel
