// LoginTelnet and the shell commands of the identity writing and the final
// board step against the simulator's router shell: each ZEL_TYPE's login and
// commands with the state the terminal keeps and reads back, each shell fault,
// and the login's time budget with the ARP flush between attempts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "production/telnet_login.h"
#include "support/diag_test_env.h"
#include "support/loopback_peer.h"
#include "support/temp_env.h"
#include "support/termsim_harness.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

using test::kSimRouterIp;

// Log lines kept in memory.
class CLines : public ILogSink {
 public:
  // Each line is copied, so the tests can clear the list between cases and count only what a
  // single login logged.
  void Line(std::string_view text) override { lines.emplace_back(text); }
  // All joins every line with a trailing newline; it only feeds assertion messages.
  std::string All() const {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
  }
  std::vector<std::string> lines;
};

// Run sends the text with "\r\n" appended and fails the step unless the expected text arrives
// within TELNET_ANSWER_TIMEOUT_MS.
struct Command {
  std::string text;      // sent with "\r\n"
  std::string expected;  // waited for
};

// Each test starts the simulator, logs in, resets the client and calls StopSim before reading
// Shell, so the report covers the whole session.
class TelnetLoginSim : public ::testing::Test {
 protected:
  // The simulator's delays scaled like the client's pauses; the client's
  // time-outs five times longer, so a loaded machine does not miss answers.
  void StartSim(const std::vector<std::string>& args) {
    m_sim.SetTimeScale("0.01");
    m_timeouts.Set("ZEL_TIMEOUT_SCALE", "0.05");
    // The scale is read again after the variable is set, so the client's time-outs follow the new
    // value.
    ReloadTimeScale();
    // A fatal assertion here only returns from StartSim; the test goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(m_sim.Start(args)) << m_sim.Error();
  }
  // On failure the simulator's console is printed too.
  void StopSim() { ASSERT_TRUE(m_sim.Stop()) << m_sim.Error() << "\n" << m_sim.Console(); }

  // The credentials admin/kovel are what the simulator accepts unless it is started with
  // --telnet-password, as the wrong_password case does.
  static TelnetLoginTarget Target(int zelType) {
    CustomizedInfoSetting settings;
    settings.TELNET_LOGIN = "admin";
    settings.TELNET_PW = "kovel";
    settings.ZEL_TYPE = zelType;
    return TelnetLoginTarget::From(settings, kSimRouterIp);
  }

  // Sends each command and waits for its text; the index of the first that failed, or -1.
  static int Run(CTelnetView& telnet, const std::vector<Command>& commands, std::string& why) {
    // Run stops at the first failure, so later commands are never sent. If command 2 fails, it
    // returns 2 and why reads "<text>: <last error>".
    for (std::size_t i = 0; i < commands.size(); ++i) {
      if (!telnet.SendCmdAndWait(commands[i].text + "\r\n", commands[i].expected, TELNET_ANSWER_TIMEOUT_MS)) {
        why = commands[i].text + ": " + telnet.LastErrorText();
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  // The "shell" section of the first terminal's report.
  const nlohmann::json& Shell() { return m_sim.TerminalReport(0)["shell"]; }

  test::CTermSimHarness m_sim;
  test::ScopedEnv m_timeouts;  // after m_sim: restored before the harness reloads the scale
  CLines m_log;
};

// The commands of the identity writing, by ZEL_TYPE, with the serial numbers
// and MAC of one unit, then the final board step's.
std::vector<Command> IdentityCommands(int zelType) {
  // The same literals are checked again in the shell report after the run.
  const std::string sn = "M0123456789ABCDE";
  const std::string board = "ZB1234000ABCDEF";
  std::vector<Command> commands;
  // For type 3 the list is 4 writes, the IMEI, commit, 5 reads, the IMEI read and factory off,
  // plus 3 board steps: 16 commands; type 0 has 14, and types 1 and 2 have 5 each. Factory mode is
  // switched on again after the commit to read the values back.
  if (zelType == 0 || zelType == 3) {
    const std::string mac = "00:11:22:AA:BB:CC";
    commands = {{"factory on", "#"}, {"factory set serno=" + sn, "#"}, {"factory set boardno=" + board, "#"},
                {"factory mac " + mac, "#"}};
    if (zelType == 3) commands.push_back({"factory set imei=356996010000017", "#"});
    commands.insert(commands.end(), {{"factory commit", "#"},
                                     {"factory on", "#"},
                                     {"factory get serno", sn},
                                     {"factory get boardno", board},
                                     {"factory get il0macaddr", mac},
                                     {"factory get et0macaddr", mac}});
    if (zelType == 3) commands.push_back({"factory get imei", "356996010000017"});
    commands.push_back({"factory off", "#"});
  } else if (zelType == 1) {
    // Type 1 only waits for "ATP", so any answer containing it counts.
    commands = {{"setserialnum " + sn, "ATP"}, {"setmacaddr 00:11:22:AA:BB:CC", "ATP"}};
  } else {
    // Type 2 writes the MAC without separators and reads it back in the same form.
    commands = {{"diag set macaddr 001122AABBCC", "success"}, {"diag display macaddr", "001122AABBCC"}};
  }
  // Every type ends with the board step, which the test checks as boot_from "slavess" and
  // default_restores 1.
  commands.insert(commands.end(), {{"diag set bootfrom slavess", "success"},
                                   {"diag display bootfrom", "slavess success"},
                                   {"diag restore default", "success"}});
  return commands;
}

TEST_F(TelnetLoginSim, EachTypeLogsInWritesItsIdentityAndReadsItBack) {
  // A fresh simulator per type; m_log is not cleared here, so a failure message shows every type's
  // log so far.
  for (const int zelType : {0, 1, 2, 3}) {
    SCOPED_TRACE("ZEL_TYPE " + std::to_string(zelType));
    StartSim({"--zel-type", std::to_string(zelType)});
    std::unique_ptr<CTelnetView> telnet;
    // An ASSERT inside the loop ends the whole test at the first type that fails.
    ASSERT_TRUE(LoginTelnet(telnet, Target(zelType), &m_log)) << m_log.All();
    ASSERT_TRUE(telnet && telnet->IsConnected());
    const std::vector<Command> commands = IdentityCommands(zelType);
    std::string why;
    EXPECT_EQ(Run(*telnet, commands, why), -1) << why;
    // The client is destroyed before StopSim, so the shell sees the connection end while it is
    // still running.
    telnet.reset();
    StopSim();

    const nlohmann::json& shell = Shell();
    EXPECT_EQ(shell["logins"], 1);
    EXPECT_EQ(shell["login_failures"], 0);
    EXPECT_EQ(shell["user_names"], nlohmann::json({"admin"}));
    std::vector<std::string> sent;
    // Types 0 and 3 expect "testmode" first; it is not in IdentityCommands, so LoginTelnet sends
    // it during the login.
    if (zelType == 0 || zelType == 3) sent.push_back("testmode");
    for (const auto& c : commands) sent.push_back(c.text);
    EXPECT_EQ(shell["commands"], nlohmann::json(sent));
    EXPECT_EQ(shell["boot_from"], "slavess");
    EXPECT_EQ(shell["default_restores"], 1);
    // Only the type that negotiates sends option bytes: its answers to the
    // shell's requests, then the fixed requests.
    const nlohmann::json options = shell["options_received"];
    if (zelType == 2) {
      EXPECT_EQ(options, nlohmann::json({"IAC DO ECHO", "IAC DO SUPPRESS-GO-AHEAD", "IAC WONT TERMINAL-TYPE",
                                         "IAC DO ECHO", "IAC DO SUPPRESS-GO-AHEAD", "IAC DONT TERMINAL-TYPE"}));
    } else {
      EXPECT_TRUE(options.empty()) << options;
    }
    if (zelType == 0 || zelType == 3) {
      EXPECT_EQ(shell["factory"]["serno"], "M0123456789ABCDE");
      EXPECT_EQ(shell["factory"]["il0macaddr"], "00:11:22:AA:BB:CC");
      EXPECT_EQ(shell["factory_commits"], 1);
    } else {
      EXPECT_EQ(shell["mac_address"], zelType == 1 ? "00:11:22:AA:BB:CC" : "001122AABBCC");
    }
    // The terminal answers the control link by its new MAC, except eZEL.
    const std::string identity = m_sim.TerminalReport(0)["mac"];
    // True for types 1, 2 and 3, and false only for type 0.
    EXPECT_EQ(identity == "00-11-22-AA-BB-CC", zelType != 0) << identity;
  }
}

TEST_F(TelnetLoginSim, ShellFaultsGiveTheResultTheirHelpPromises) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int zelType;
    bool loggedIn;
    std::vector<Command> commands;  // after the login
    bool commandsSucceed;
    const char* why;  // part of the failure text, when one is expected
    int connections;  // at least this many connections to the shell
  };
  // connections is 2 where the login needs a further attempt, which the check below accepts as "at
  // least".
  const Case cases[] = {
      {"late_prompt_needs_a_second_attempt", {"--fault", "shell-late-prompt:0:2000"}, 1, true, {}, true, "", 2},
      {"slow_within_the_time_out", {"--fault", "shell-slow:0:2000"}, 2, true,
       {{"diag display bootfrom", "master success"}}, true, "", 1},
      {"slow_beyond_the_time_out", {"--fault", "shell-slow:0:300000"}, 1, false, {}, false, "", 2},
      {"split_answers_are_joined", {"--fault", "shell-split:0:3000"}, 2, true,
       {{"diag set macaddr 001122AABBCC", "success"}, {"diag display macaddr", "001122AABBCC"}}, true, "", 1},
      {"wrong_read_back", {"--fault", "shell-wrong:0:diag display"}, 2, true,
       {{"diag set macaddr 001122AABBCC", "success"}, {"diag display macaddr", "001122AABBCC"}}, false,
       "no \"001122AABBCC\"", 1},
      {"wrong_serial_read_back", {"--fault", "shell-wrong:0:factory get"}, 0, true,
       {{"factory on", "#"}, {"factory set serno=M0123456789ABCDE", "#"}, {"factory commit", "#"},
        {"factory get serno", "M0123456789ABCDE"}},
       false, "no \"M0123456789ABCDE\"", 1},
      {"dropped_after_the_login", {"--fault", "shell-drop:0:3"}, 1, true, {{"setserialnum M01", "ATP"}}, false,
       "closed the connection", 1},
      {"dropped_at_the_password", {"--fault", "shell-drop:0:2"}, 1, false, {}, false, "", 2},
      {"wrong_password", {"--telnet-password", "other"}, 2, false, {}, false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--zel-type", std::to_string(c.zelType)});
    StartSim(args);
    std::unique_ptr<CTelnetView> telnet;
    // Cleared so the one-line check below sees only this case's log.
    m_log.lines.clear();
    EXPECT_EQ(LoginTelnet(telnet, Target(c.zelType), &m_log), c.loggedIn) << m_log.All();
    // Commands run only when the login is expected to succeed and did; a login that unexpectedly
    // failed is already reported above.
    if (c.loggedIn && telnet) {
      std::string why;
      const int failed = Run(*telnet, c.commands, why);
      EXPECT_EQ(failed == -1, c.commandsSucceed) << why;
      if (!c.commandsSucceed) {
        // why must contain the case's fragment, for example no "001122AABBCC" when the read-back
        // is wrong.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
      }
    } else {
      // A failed login leaves one line that says why, and no open connection.
      EXPECT_FALSE(telnet && telnet->IsConnected());
      // Exactly one line per failed login, and an ASSERT, so a mismatch ends the remaining cases.
      ASSERT_EQ(m_log.lines.size(), 1u) << m_log.All();
      EXPECT_NE(m_log.lines[0].find("Telnet login to "), std::string::npos) << m_log.lines[0];
    }
    telnet.reset();
    StopSim();
    const nlohmann::json& shell = Shell();
    // At least, because retries may add connections beyond the count given.
    EXPECT_GE(shell["connections"].get<int>(), c.connections);
    // Only wrong_password may show login failures at the shell; drops and slow answers must not
    // look like wrong credentials.
    EXPECT_EQ(shell["login_failures"].get<int>() > 0, std::string(c.name) == "wrong_password");
  }
}

TEST_F(TelnetLoginSim, ConfiguredAnswersServeScriptCommands) {
  test::TempDir dir;
  {
    std::ofstream file(dir.File("answers.txt"));
    // The file has a comment, a blank line and one key=answer entry whose escaped \r\n splits the
    // answer into two lines.
    file << "# script commands of a customer\n\nwlctl show=SSID: Quelix-7\\r\\nok\n";
  }
  // In the key, "\=" stands for a literal '=', so it reads "wlan set ssid=Quelix".
  StartSim({"--zel-type", "1", "--shell-answers", dir.File("answers.txt"), "--shell-answer",
            "wlan set ssid\\=Quelix=ssid stored", "--shell-answer", "wlan set=generic"});
  std::unique_ptr<CTelnetView> telnet;
  ASSERT_TRUE(LoginTelnet(telnet, Target(1), &m_log)) << m_log.All();
  std::string why;
  // A command gets the answer of a key it starts with: "wlan set ssid=Quelix-7" gets the ssid
  // answer even though "wlan set" is a prefix too, and "wlan set channel=6" gets the generic one.
  EXPECT_EQ(Run(*telnet, {{"wlan set ssid=Quelix-7", "ssid stored"}, {"wlan set channel=6", "generic"},
                          {"wlctl show", "ok"}},
                why),
            -1)
      << why;
  EXPECT_EQ(telnet->FindLine("SSID: Quelix-7"), 1);  // after the echo
  // An unknown command gets "command not found", so waiting for "ok" fails after the 1000 ms
  // time-out.
  EXPECT_FALSE(telnet->SendCmdAndWait("unknown thing\r\n", "ok", 1000));
  EXPECT_NE(telnet->FindLine("unknown: command not found"), -1);
  telnet.reset();
  StopSim();
  // The failed command is still recorded by the shell.
  EXPECT_EQ(Shell()["commands"],
            nlohmann::json({"wlan set ssid=Quelix-7", "wlan set channel=6", "wlctl show", "unknown thing"}));
}

TEST(TelnetLoginBudget, AnUnreachableShellEndsWithinTheBudgetFlushingArpBetweenAttempts) {
  test::ScopedTimeScale scale("0.01", "0.05");
  test::TempDir dir;
  // The profile follows the environment back at the end.
  struct ProfileReload {
    // reload is destroyed after env, so the profile is reloaded once the variable is restored.
    ~ProfileReload() { ReloadNetworkProfile(); }
  } reload;
  // Each flush appends one line to the file, so the lines count the flushes.
  test::ScopedEnv env("ZEL_ARP_FLUSH_COMMAND", "echo flushed >> " + dir.File("flushes"));
  ReloadNetworkProfile();
  // A port bound but never listening refuses every connection.
  test::Fd bound(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(bound.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(bound.Get(), reinterpret_cast<sockaddr*>(&address), &length);

  TelnetLoginTarget target;
  target.host = "127.0.0.1";
  target.port = ntohs(address.sin_port);
  target.password = "kovel";
  CLines log;
  std::unique_ptr<CTelnetView> telnet;
  const std::uint64_t start = TickMs();
  EXPECT_FALSE(LoginTelnet(telnet, target, &log));
  const std::uint64_t spent = TickMs() - start;

  const std::uint32_t budget = ScaleTimeout(TELNET_LOGIN_BUDGET_MS);
  // Refused connections are retried until the scaled budget is used up, so the failure cannot come
  // sooner.
  EXPECT_GE(spent, budget);
  EXPECT_LT(spent, budget * 10) << "the login must end soon after its budget";
  std::ifstream flushes(dir.File("flushes"));
  int count = 0;
  // Each "flushed" line adds one, as the bool converts to 1.
  for (std::string line; std::getline(flushes, line);) count += line == "flushed";
  EXPECT_GE(count, 2) << "one flush after each connection that could not be made";
  ASSERT_EQ(log.lines.size(), 1u) << log.All();
  // The single log line names the cause, "refused".
  EXPECT_NE(log.lines[0].find("refused"), std::string::npos) << log.lines[0];
  EXPECT_FALSE(telnet && telnet->IsConnected());
}

}  // namespace
}  // namespace zel
