// Runs the built zelctl's AT exchange against a scripted module on loopback.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/scripted_peer.h"
#include "support/temp_env.h"

namespace zel {
namespace {

const std::string kZelctl = std::string(ZEL_BIN_DIR) + "/src/cli/zelctl";

struct CliRun {
  int status = -1;
  std::string out;
};

CliRun Zelctl(const std::string& args) {
  CliRun run;
  std::FILE* pipe = ::popen((kZelctl + " " + args + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

class AtCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kZelctl.c_str(), X_OK) != 0) GTEST_SKIP() << "zelctl not built";
    env.Set("ZEL_TIME_SCALE", "0.05");
    env.Set("ZEL_TIMEOUT_SCALE", "0.2");
  }
  void Serve(test::CScriptedPeer::TextHandler handler) {
    peer.ServeText(std::move(handler));
    env.Set("ZEL_DEVICE_PORT", std::to_string(peer.Port()));
  }
  test::ScopedEnv env;
  test::CScriptedPeer peer;
};

TEST_F(AtCli, PrintsTheReplyOfOneExchange) {
  Serve([](const std::string& command) {
    if (command == "AT^SN") return std::vector<std::string>{"\r\n^SN: abc\r\n", "\r\nOK\r\n"};
    return std::vector<std::string>{"\r\n+CME ERROR: 10\r\n"};
  });
  CliRun run = Zelctl("at --ip 127.0.0.1 'AT^SN'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "^SN: ABC\n\nOK\n");
  // An error reply is still a reply.
  run = Zelctl("at --ip 127.0.0.1 'AT+CGMR\\r\\n'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "+CME ERROR: 10\n");
  EXPECT_EQ(peer.ReceivedCommands(), (std::vector<std::string>{"AT^SN", "AT+CGMR"}));
}

TEST_F(AtCli, NoReplyOrNoConnectionFails) {
  Serve([](const std::string&) { return std::vector<std::string>{"\r\nBUSY\r\n"}; });
  CliRun run = Zelctl("at --ip 127.0.0.1 --timeout 500 AT");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(peer.ReceivedCommands().size(), 3u);

  int freePort = 0;
  {
    test::CScriptedPeer closed;  // a port that nobody listens on afterwards
    freePort = closed.Port();
  }
  env.Set("ZEL_DEVICE_PORT", std::to_string(freePort));
  run = Zelctl("at --ip 127.0.0.1 AT");
  EXPECT_EQ(run.status, 1);
}

TEST_F(AtCli, UsageErrors) {
  EXPECT_EQ(Zelctl("at AT").status, 2);                      // no --ip
  EXPECT_EQ(Zelctl("at --ip 127.0.0.1").status, 2);          // no command
  EXPECT_EQ(Zelctl("at --ip 127.0.0.300 AT").status, 2);     // not an address
  EXPECT_EQ(Zelctl("at --ip 127.0.0.1 --timeout 0 AT").status, 2);
}

}  // namespace
}  // namespace zel
