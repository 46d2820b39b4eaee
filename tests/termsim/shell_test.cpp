// The router shell on the Telnet port, from the wire: what a raw client sees
// where the product's client would hide it (the option bytes of eZEL_ATP_NEW,
// CR NUL line ends, bad input, state that survives a reconnection, a shell
// per address), and the Telnet port's start-up rules.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "sim_fixture.h"
#include "support/loopback_peer.h"

namespace zel::test::sim {
namespace {

const std::string kSim = ZEL_TERMSIM_DEFAULT_PATH;

class ShellTest : public SimTest {
 protected:
  // Connects to the shell at `ip` and logs in (the ATP variants' prompts).
  void Login(TcpClient& shell, const char* ip = kSimRouterIp) {
    ASSERT_EQ(shell.Connect(Ip(ip), m_sim.TelnetPort()), 0);
    ASSERT_NE(shell.ReadTextUntil("Login: ").find("Login: "), std::string::npos);
    ASSERT_TRUE(shell.Send(std::string("admin\r\n")));
    ASSERT_NE(shell.ReadTextUntil("Password: ").find("Password: "), std::string::npos);
    ASSERT_TRUE(shell.Send(std::string("kovel\r\n")));
    ASSERT_NE(shell.ReadTextUntil("ATP>").find("ATP>"), std::string::npos);
  }
};

TEST_F(ShellTest, NegotiatingVariantAsksFirstAndPromptsOnceTheClientAnswered) {
  // Unscaled: the shell gives a silent client 3 s before its prompt.
  m_sim.SetTimeScale("1");
  ASSERT_TRUE(m_sim.Start({"--zel-type", "2"})) << m_sim.Error();
  TcpClient shell;
  ASSERT_EQ(shell.Connect(Ip(kSimRouterIp), m_sim.TelnetPort()), 0);
  // Its requests, and no prompt while the client has not answered.
  EXPECT_EQ(shell.ReadText(300), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18");
  ASSERT_TRUE(shell.Send(std::string("\xff\xfc\x18")));
  EXPECT_NE(shell.ReadTextUntil("Login: ").find("Login: "), std::string::npos);
  // A line ended by CR NUL is one line.
  ASSERT_TRUE(shell.Send(std::string("admin\r\0", 7)));
  EXPECT_NE(shell.ReadTextUntil("Password: ").find("admin\r\nPassword: "), std::string::npos);
  StopSim();
  EXPECT_EQ(m_sim.TerminalReport(0)["shell"]["options_received"], nlohmann::json({"IAC WONT TERMINAL-TYPE"}));
}

TEST_F(ShellTest, OverlongLinesAreDroppedAndTheShellGoesOn) {
  StartSim({"--zel-type", "1"});
  TcpClient shell;
  Login(shell);
  ASSERT_TRUE(shell.Send(std::string(5000, 'x') + "\r\n"));
  ASSERT_TRUE(shell.Send(std::string("diag display bootfrom\r\n")));
  EXPECT_NE(shell.ReadTextUntil("master success").find("master success"), std::string::npos);
  StopSim();
  EXPECT_GE(m_sim.Events("bad_input", 0).size(), 1u);
  EXPECT_EQ(m_sim.TerminalReport(0)["shell"]["commands"], nlohmann::json({"diag display bootfrom"}));
}

TEST_F(ShellTest, EachAddressHasItsShellAndWrittenStateOutlivesTheConnection) {
  StartSim({"--terminals", "2", "--distinct", "--zel-type", "1"});
  {
    TcpClient shell;
    Login(shell, "127.77.1.2");
    ASSERT_TRUE(shell.Send(std::string("diag set bootfrom slavess\r\n")));
    shell.ReadTextUntil("success");
  }
  TcpClient again;
  Login(again, "127.77.1.2");
  ASSERT_TRUE(again.Send(std::string("diag display bootfrom\r\n")));
  EXPECT_NE(again.ReadTextUntil("slavess success").find("slavess success"), std::string::npos);
  TcpClient nobody;
  EXPECT_EQ(nobody.Connect(Ip("127.77.1.9"), m_sim.TelnetPort()), ECONNREFUSED);
  StopSim();
  EXPECT_EQ(m_sim.TerminalReport(1)["shell"]["connections"], 2);
  EXPECT_EQ(m_sim.TerminalReport(1)["shell"]["boot_from"], "slavess");
  EXPECT_EQ(m_sim.TerminalReport(0)["shell"]["connections"], 0);
}

TEST(ShellOptions, HelpAndStartUpRules) {
  std::string output;
  ASSERT_EQ(CTermSimHarness::RunOnce(kSim, {"--help"}, output), 0);
  for (const char* text : {"--telnet-port", "--zel-type", "--shell-answer", "--shell-answers",
                           "shell-late-prompt[", "shell-slow[", "shell-split[", "shell-wrong[", "shell-drop[",
                           "shell-echo-password["}) {
    EXPECT_NE(output.find(text), std::string::npos) << text;
  }

  ScopedEnv env;
  env.Set("ZEL_DEFAULT_ROUTER_IP", std::string(kSimRouterIp));
  env.Set("ZEL_DEFAULT_BROADCAST", std::string(kSimBroadcast));
  env.Set("ZEL_LIMITED_BROADCAST", std::string(kSimLimitedBroadcast));
  // A Telnet port asked for that is taken stops the start; bad shell options too.
  LoopbackListener taken;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--port", "0", "--telnet-port", std::to_string(taken.Port())}, "Telnet shell: cannot bind"},
      {{"--port", "0", "--shell-answer", "no separator"}, "PREFIX=ANSWER"},
      {{"--port", "0", "--shell-answers", "/nonexistent/answers"}, "cannot read"},
      {{"--port", "0", "--fault", "shell-echo-password:0:1"}, "takes no parameter"},
      {{"--port", "0", "--zel-type", "300"}, "zel-type"},
  };
  for (const auto& c : cases) {
    const int code = CTermSimHarness::RunOnce(kSim, c.args, output);
    EXPECT_NE(code, 0) << c.message;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("READY"), std::string::npos);
  }
}

}  // namespace
}  // namespace zel::test::sim
