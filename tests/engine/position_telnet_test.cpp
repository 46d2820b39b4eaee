// The position task's login to the router shell: at ZEL_LOG_VERBOSITY 1 the
// position log shows every line of the exchange readably, at 0 none of it,
// and never the password, even from a shell that echoes it.
#include <gtest/gtest.h>

#include <string>

#include "engine/position_task.h"
#include "platform/ipv4.h"
#include "support/diag_test_env.h"
#include "support/temp_env.h"
#include "support/termsim_harness.h"

namespace zel {
namespace {

// The simulator is started with this password, and the test searches the whole log for it.
constexpr const char* kPassword = "Pw-7731x";

TEST(PositionTelnet, TheLogShowsTheExchangeAtVerbosityOneAndNeverThePassword) {
  for (const char* verbosity : {"0", "1"}) {
    SCOPED_TRACE(std::string("ZEL_LOG_VERBOSITY ") + verbosity);
    // Shortens the task's waits so both runs finish quickly.
    test::ScopedTimeScale scale("0.01", "0.05");
    test::CTermSimHarness sim;
    // The fault option makes the simulated shell send the typed password back.
    ASSERT_TRUE(sim.Start({"--zel-type", "2", "--telnet-password", kPassword, "--fault", "shell-echo-password"}))
        << sim.Error();
    test::TempDir dir;
    test::ScopedEnv env("ZEL_LOG_DIR", dir.Path());
    env.Set("ZEL_LOG_VERBOSITY", std::string(verbosity));

    RunOptions options;
    options.settings.TELNET_LOGIN = "admin";
    options.settings.TELNET_PW = kPassword;
    options.settings.ZEL_TYPE = 2;
    TerminalIdentity identity;
    ASSERT_TRUE(ParseIpv4(test::kSimRouterIp, identity.ip));
    std::string path;
    {
      CPositionTask task(0, identity, options);
      ASSERT_TRUE(task.Log().Open(0, false));
      path = task.Log().Path();
      ASSERT_TRUE(task.LoginTelnet());
      ASSERT_NE(task.Telnet(), nullptr);
      EXPECT_TRUE(task.Telnet()->SendCmdAndWait("diag display bootfrom\r\n", "success", 20000));
    }
    ASSERT_TRUE(sim.Stop()) << sim.Error();
    // Exactly one shell login shows the exchange was not retried.
    EXPECT_EQ(sim.TerminalReport(0)["shell"]["logins"], 1);

    const std::string log = test::ReadFileBytes(path);
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    if (std::string(verbosity) == "0") {
      // At verbosity 0 not even the connect and close lines appear.
      EXPECT_EQ(log.find("Telnet"), std::string::npos) << log;
      continue;
    }
    // "<<" marks bytes received and ">>" bytes sent. Telnet options appear by name after IAC, text
    // in quotes with escapes, and the password as six asterisks in both directions.
    for (const char* line : {"Telnet: connected to 127.77.1.1:", "Telnet << IAC WILL ECHO",
                             "Telnet >> IAC DO ECHO", "Telnet >> IAC DO SUPPRESS-GO-AHEAD IAC DONT TERMINAL-TYPE",
                             "Telnet << \"Login: \"", "Telnet >> \"admin\\r\\n\"", "Telnet >> \"******\\r\\n\"",
                             "Telnet << \"******\"", "Telnet >> \"diag display bootfrom\\r\\n\"",
                             "Telnet << \"master success\"", "Telnet: closed the connection"}) {
      EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
    }
  }
}

}  // namespace
}  // namespace zel
