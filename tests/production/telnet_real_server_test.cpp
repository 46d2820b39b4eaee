// The shell client against a Telnet server that no one here wrote: the GNU
// inetutils telnetd, started per connection on loopback by socat, runs a small
// script instead of the login program that plays the router's prompts. So the
// option bytes, CR NUL line ends and server-side echo of a real peer meet the
// client. Skipped with a message where telnetd or socat is missing.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "production/telnet_login.h"
#include "support/diag_test_env.h"
#include "support/loopback_peer.h"
#include "support/process_runner.h"
#include "support/temp_env.h"
#include "transport/stream_connection.h"

namespace zel {
namespace {

constexpr const char* kPassword = "Pw-7731x";
constexpr const char* kSocat = "/usr/bin/socat";

class CLines : public ILogSink {
 public:
  void Line(std::string_view text) override { all += std::string(text) + "\n"; }
  std::string all;
};

// The inetutils telnetd, or empty.
std::string FindTelnetd() {
  for (const char* path : {"/usr/sbin/telnetd", "/usr/sbin/in.telnetd"}) {
    if (access(path, X_OK) != 0) continue;
    const test::ProcessResult version = test::RunProcess({path, "--version"}, 10000, true);
    if (version.out.find("inetutils") != std::string::npos) return path;
  }
  return {};
}

// The router's login and shell for one ZEL_TYPE, as a script telnetd runs on
// its terminal. It writes the user name and each command it reads to
// `record`; the terminal echoes everything typed, the password too.
std::string ShellScript(int zelType, const std::string& record) {
  const bool atp = zelType == 1 || zelType == 2;
  const std::string loginPrompt = atp ? "Login: " : "router login: ";
  const std::string prompt = atp ? "ATP>" : "# ";
  return "#!/bin/sh\n"
         "rec='" + record + "'\n"
         "printf '%s' '" + loginPrompt + "'\n"
         "IFS= read -r user\n"
         "printf 'Password: '\n"
         "IFS= read -r pw\n"
         "printf 'user %s\\n' \"$user\" >> \"$rec\"\n"
         "if [ \"$user\" != admin ] || [ \"$pw\" != '" + kPassword + "' ]; then\n"
         "  printf '\\r\\nLogin incorrect\\r\\n'; exit 1\n"
         "fi\n"
         "printf '\\r\\n%s' '" + prompt + "'\n"
         "mac=none\n"
         "while IFS= read -r cmd; do\n"
         "  printf '%s\\n' \"$cmd\" >> \"$rec\"\n"
         "  case \"$cmd\" in\n"
         "    testmode) ;;\n"
         "    'diag set macaddr '*) mac=${cmd#diag set macaddr }; printf 'success\\r\\n' ;;\n"
         "    'diag display macaddr') printf '%s\\r\\nsuccess\\r\\n' \"$mac\" ;;\n"
         "    exit) exit 0 ;;\n"
         "    *) printf '%s: command not found\\r\\n' \"$cmd\" ;;\n"
         "  esac\n"
         "  printf '%s' '" + prompt + "'\n"
         "done\n";
}

// socat listening on loopback, one telnetd per connection.
class CTelnetServer {
 public:
  bool Start(const std::string& telnetd, const std::string& script, std::string& error) {
    m_port = test::UnusedTcpPort();
    m_pid = test::SpawnProcess({kSocat, "TCP-LISTEN:" + std::to_string(m_port) + ",bind=127.0.0.1,reuseaddr,fork",
                                "EXEC:" + telnetd + " -h -E " + script + ",nofork"},
                               m_dir.File("socat.txt"), m_dir.File("socat.txt"), error);
    if (m_pid <= 0) return false;
    // Listening once a connection is accepted (that probe's telnetd ends with it).
    for (int i = 0; i < 200; ++i) {
      CStreamConnection probe;
      if (probe.Connect("127.0.0.1", m_port, 1000)) return true;
      SleepRealMs(50);
    }
    error = "socat did not listen: " + test::ReadFileBytes(m_dir.File("socat.txt"));
    return false;
  }
  ~CTelnetServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    if (test::WaitProcess(m_pid, 5000) < 0) test::KillProcess(m_pid);
  }
  std::uint16_t Port() const { return m_port; }

 private:
  test::TempDir m_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
};

TEST(TelnetRealServer, EachTypeLogsIntoInetutilsTelnetdAndItsCommandsArriveIntact) {
  const std::string telnetd = FindTelnetd();
  if (telnetd.empty() || access(kSocat, X_OK) != 0) {
    GTEST_SKIP() << "needs the inetutils telnetd and socat (Debian packages inetutils-telnetd, socat; "
                    "scripts/install-deps installs them)";
  }
  if (geteuid() != 0) GTEST_SKIP() << "telnetd runs its program on a terminal it must own: needs root";
  test::ScopedTimeScale scale("0.01", "0.2");
  test::ScopedEnv verbose("ZEL_LOG_VERBOSITY", std::string("1"));

  for (const int zelType : {0, 1, 2}) {
    SCOPED_TRACE("ZEL_TYPE " + std::to_string(zelType));
    test::TempDir dir;
    const std::string script = dir.File("shell.sh");
    {
      std::ofstream file(script);
      file << ShellScript(zelType, dir.File("received"));
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    CTelnetServer server;
    std::string error;
    ASSERT_TRUE(server.Start(telnetd, script, error)) << error;

    TelnetLoginTarget target;
    target.host = "127.0.0.1";
    target.port = server.Port();
    target.login = "admin";
    target.password = kPassword;
    target.zelType = zelType;
    CLines log;
    std::unique_ptr<CTelnetView> telnet;
    ASSERT_TRUE(LoginTelnet(telnet, target, &log)) << log.all;
    EXPECT_TRUE(telnet->SendCmdAndWait("diag set macaddr 001122AABBCC\r\n", "success", 20000)) << log.all;
    EXPECT_TRUE(telnet->SendCmdAndWait("diag display macaddr\r\n", "001122AABBCC", 20000)) << log.all;
    // The server ends each of its lines with CR NUL CR LF; the lines hold the text.
    EXPECT_NE(telnet->FindLine("success"), -1);
    for (const auto& line : telnet->m_arrLines) EXPECT_EQ(line.find('\0'), std::string::npos);
    telnet->SendCmd("exit\r\n");
    telnet.reset();

    std::vector<std::string> expected = {"user admin"};
    if (zelType == 0) expected.push_back("testmode");
    expected.insert(expected.end(), {"diag set macaddr 001122AABBCC", "diag display macaddr", "exit"});
    std::vector<std::string> received;
    std::ifstream record(dir.File("received"));
    for (std::string line; std::getline(record, line);) received.push_back(line);
    EXPECT_EQ(received, expected);

    // The server asked about its options and got answers; its echo of the
    // password never reached the log.
    EXPECT_NE(log.all.find("Telnet << IAC"), std::string::npos) << log.all;
    EXPECT_NE(log.all.find("IAC DO TERMINAL-TYPE"), std::string::npos) << log.all;
    EXPECT_NE(log.all.find("IAC WONT TERMINAL-TYPE"), std::string::npos) << log.all;
    EXPECT_EQ(log.all.find(kPassword), std::string::npos) << log.all;
    EXPECT_NE(log.all.find("Telnet << \"******\""), std::string::npos) << log.all;
  }
}

}  // namespace
}  // namespace zel
