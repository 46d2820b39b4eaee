// Runs the built zelctl's AT exchange against a scripted module on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/scripted_peer.h"
#include "support/temp_env.h"

namespace zel {
namespace {

using test::kZelctlPath;
using test::ProcessResult;
using test::RunZelctl;

// Skips when zelctl is not executable. Time and timeout scales shorten the exchanges.
class AtCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kZelctlPath, X_OK) != 0) GTEST_SKIP() << "zelctl not built";
    env.Set("ZEL_TIME_SCALE", "0.05");
    env.Set("ZEL_TIMEOUT_SCALE", "0.2");
  }
  // Starts the scripted peer and points zelctl at its port through ZEL_DEVICE_PORT.
  void Serve(test::CScriptedPeer::TextHandler handler) {
    peer.ServeText(std::move(handler));
    env.Set("ZEL_DEVICE_PORT", std::to_string(peer.Port()));
  }
  test::ScopedEnv env;
  test::CScriptedPeer peer;
};

// The reply parts "\r\n^SN: abc\r\n" and "\r\nOK\r\n" come out as "^SN: ABC\n\nOK\n": upper-cased,
// with the empty line between them kept. A trailing literal \r\n typed in the command is not sent,
// so the peer receives only "AT+CGMR".
TEST_F(AtCli, PrintsTheReplyOfOneExchange) {
  Serve([](const std::string& command) {
    if (command == "AT^SN") return std::vector<std::string>{"\r\n^SN: abc\r\n", "\r\nOK\r\n"};
    return std::vector<std::string>{"\r\n+CME ERROR: 10\r\n"};
  });
  ProcessResult run = RunZelctl({"at", "--ip", "127.0.0.1", "AT^SN"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "^SN: ABC\n\nOK\n");
  // An error reply is still a reply.
  run = RunZelctl({"at", "--ip", "127.0.0.1", "AT+CGMR\\r\\n"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "+CME ERROR: 10\n");
  EXPECT_EQ(peer.ReceivedCommands(), (std::vector<std::string>{"AT^SN", "AT+CGMR"}));
}

// A BUSY-only reply counts as no reply. The command is sent three times, then zelctl exits with
// status 1 and prints nothing. A port with no listener also gives status 1.
TEST_F(AtCli, NoReplyOrNoConnectionFails) {
  Serve([](const std::string&) { return std::vector<std::string>{"\r\nBUSY\r\n"}; });
  ProcessResult run = RunZelctl({"at", "--ip", "127.0.0.1", "--timeout", "500", "AT"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(peer.ReceivedCommands().size(), 3u);

  int freePort = 0;
  {
    test::CScriptedPeer closed;  // a port that nobody listens on afterwards
    freePort = closed.Port();
  }
  env.Set("ZEL_DEVICE_PORT", std::to_string(freePort));
  run = RunZelctl({"at", "--ip", "127.0.0.1", "AT"});
  EXPECT_EQ(run.exitCode, 1);
}

// Each usage error exits with status 2: no address, no command, an octet above 255, or a zero
// timeout.
TEST_F(AtCli, UsageErrors) {
  EXPECT_EQ(RunZelctl({"at", "AT"}).exitCode, 2);                        // no --ip
  EXPECT_EQ(RunZelctl({"at", "--ip", "127.0.0.1"}).exitCode, 2);          // no command
  EXPECT_EQ(RunZelctl({"at", "--ip", "127.0.0.300", "AT"}).exitCode, 2);  // not an address
  EXPECT_EQ(RunZelctl({"at", "--ip", "127.0.0.1", "--timeout", "0", "AT"}).exitCode, 2);
}

}  // namespace
}  // namespace zel
