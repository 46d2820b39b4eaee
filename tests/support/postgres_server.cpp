/*
 * Runs a private PostgreSQL cluster for tests, driving the server's own command-line tools through
 * RunProcess. The constructor finds the newest installed bin directory, and Start then creates a
 * /tmp directory, runs initdb into its data/ subdirectory and starts the server with pg_ctl. When
 * the test process is root, every server command goes through setpriv as an unprivileged user that
 * owns that directory. Failures are recorded in m_strProblem along with the tool's merged output.
 * The destructor stops the server and deletes the directory, and CreateDatabase and Uri build
 * connection strings that point at the socket directory.
 */
#include "support/postgres_server.h"

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "support/process_runner.h"

namespace zel::test {
namespace {

constexpr std::uint32_t kCommandTimeoutMs = 120000;
constexpr const char* kSuperuser = "zel";

// The newest installed server version's bin directory, or empty.
std::string FindBinDir() {
  // Zero-initialised so that globfree is harmless when glob fails before filling the structure.
  glob_t found{};
  std::string best;
  if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
    std::vector<std::string> paths(found.gl_pathv, found.gl_pathv + found.gl_pathc);
    // Sorts by the numeric version after the fixed 20-character prefix rather than by text, so "9"
    // ranks below "16": "/usr/lib/postgresql/16/bin/initdb" gives atoi("16/bin/initdb") = 16.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
      return std::atoi(a.c_str() + 20) < std::atoi(b.c_str() + 20);  // after "/usr/lib/postgresql/"
    });
    // Strips "/initdb" from the highest version's path, leaving ".../16/bin".
    best = paths.back().substr(0, paths.back().size() - std::string("/initdb").size());
  }
  globfree(&found);
  return best;
}

}  // namespace

// A function-local static, so the server is constructed once on the first call (the language makes
// this initialisation thread-safe) and destroyed at normal process exit.
PostgresServer& PostgresServer::Shared() {
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer() {
  m_strBinDir = FindBinDir();
  if (m_strBinDir.empty()) {
    m_bBinariesMissing = true;
    m_strProblem = "no PostgreSQL server binaries";
    return;
  }
  m_bRunning = Start();
}

PostgresServer::~PostgresServer() {
  if (m_bRunning) {
    // Immediate mode with a 30 s wait, because the whole directory is deleted right after this.
    RunAsServerUser({m_strBinDir + "/pg_ctl", "-D", m_strDir + "data", "-m", "immediate", "-w", "-t", "30", "stop"},
                    "pg_ctl stop");
  }
  if (!m_strDir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_strDir, ignored);
  }
}

bool PostgresServer::RunAsServerUser(const std::vector<std::string>& argv, const std::string& what) {
  std::vector<std::string> command;
  // As root, each command is prefixed so it runs with the saved uid and gid and with no
  // supplementary groups.
  if (m_bAsOtherUser) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(m_nUid), "--regid=" + std::to_string(m_nGid),
               "--clear-groups", "--"};
  }
  command.insert(command.end(), argv.begin(), argv.end());
  // Stderr is merged into out, so m_strProblem carries the tool's messages in the order they were
  // written.
  const ProcessResult result = RunProcess(command, kCommandTimeoutMs, true);
  if (result.exitCode == 0) return true;
  // Example: "initdb failed (exit 1): ..."; a command that could not start reports exit -1 and its
  // spawn error.
  m_strProblem = what + " failed (exit " + std::to_string(result.exitCode) + (result.timedOut ? ", timed out" : "") +
                 "): " + result.error + result.out;
  return false;
}

bool PostgresServer::Start() {
  // A short fixed parent: the socket path must stay under about 100 characters.
  char pattern[] = "/tmp/zel-pg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    m_strProblem = "cannot create a directory under /tmp";
    return false;
  }
  m_strDir = std::string(pattern) + "/";
  if (geteuid() == 0) {
    const passwd* user = getpwnam("postgres");
    if (user == nullptr) user = getpwnam("nobody");
    // The directory is handed to the chosen user before initdb, because initdb must be able to
    // create data/ inside it.
    if (user == nullptr || chown(pattern, user->pw_uid, user->pw_gid) != 0) {
      m_strProblem = "running as root and no unprivileged user (postgres, nobody) to run the server as";
      return false;
    }
    m_bAsOtherUser = true;
    m_nUid = user->pw_uid;
    m_nGid = user->pw_gid;
  }
  const std::string data = m_strDir + "data";
  // Trust authentication with a fixed superuser lets CreateDatabase and clients connect over the
  // socket without a password.
  if (!RunAsServerUser({m_strBinDir + "/initdb", "-D", data, "-U", kSuperuser, "-A", "trust", "-E", "UTF8",
                        "--no-sync", "--no-instructions"},
                       "initdb")) {
    return false;
  }
  // An empty listen_addresses turns off TCP, so the only way in is the socket placed in m_strDir;
  // durability is switched off for speed.
  const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + m_strDir +
                              "' -c port=5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
  return RunAsServerUser({m_strBinDir + "/pg_ctl", "-D", data, "-l", m_strDir + "server.log", "-w", "-t", "60", "-o",
                          options, "start"},
                         "pg_ctl start");
}

bool PostgresServer::Restart() {
  // pg_ctl restart keeps the options the server was started with.
  return m_bRunning && RunAsServerUser({m_strBinDir + "/pg_ctl", "-D", m_strDir + "data", "-l", m_strDir + "server.log",
                                        "-m", "fast", "-w", "-t", "60", "restart"},
                                       "pg_ctl restart");
}

std::string PostgresServer::Uri(const std::string& database) const {
  std::string host;
  // Drops the trailing '/' and percent-encodes each '/' so the socket directory can stand in the
  // URI's host part: "/tmp/zel-pg-XXXXXX/" becomes "%2Ftmp%2Fzel-pg-XXXXXX".
  for (char c : m_strDir.substr(0, m_strDir.size() - 1)) host += c == '/' ? std::string("%2F") : std::string(1, c);
  return "postgresql://" + std::string(kSuperuser) + "@" + host + "/" + database;
}

std::string PostgresServer::CreateDatabase(const std::string& name) {
  if (!m_bRunning) return {};
  // Runs as the calling user, not through RunAsServerUser; trust authentication over the socket is
  // what lets it connect as kSuperuser.
  const ProcessResult result =
      RunProcess({m_strBinDir + "/createdb", "-h", m_strDir, "-U", kSuperuser, name}, kCommandTimeoutMs, true);
  if (result.exitCode != 0) {
    m_strProblem = "createdb " + name + " failed: " + result.error + result.out;
    return {};
  }
  return Uri(name);
}

}  // namespace zel::test
