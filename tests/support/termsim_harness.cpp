/*
 * Controls a zel-termsim child process for the length of a test. Start sets the ZEL_* variables
 * through m_env, then spawns the simulator with its console in a fresh TempDir. WaitReady polls
 * that console for the READY line and takes the two ports from it. Start then publishes the ports
 * in the environment and reloads the network profile. Stop terminates the child and parses
 * report.json into m_report, which TerminalReport and Events query. The destructor kills any
 * remaining child, restores the environment and reloads profile and time scale, so the process's
 * later tests see the original settings.
 */
#include "support/termsim_harness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "support/process_runner.h"
#include "transport/network_profile.h"

namespace zel::test {

namespace {

constexpr std::uint32_t kPollMs = 10;

}  // namespace

CTermSimHarness::CTermSimHarness(std::string executable) : m_executable(std::move(executable)) {}

CTermSimHarness::~CTermSimHarness() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    // A 5 s grace period after SIGTERM, then SIGKILL, which also reaps.
    if (WaitProcess(m_pid, 5000) < 0) KillProcess(m_pid);
    m_pid = -1;
  }
  // Restore the environment first, then let the profile and scale follow it.
  m_env.reset();
  ReloadNetworkProfile();
  ReloadTimeScale();
}

void CTermSimHarness::SetTimeScale(const std::string& scale) {
  // Set through m_env, so the destructor restores it; the reload applies it to this process now,
  // and the simulator inherits it at spawn.
  m_env->Set("ZEL_TIME_SCALE", scale);
  ReloadTimeScale();
}

bool CTermSimHarness::Start(const std::vector<std::string>& args, std::uint32_t readyTimeoutMs) {
  m_error.clear();
  m_report = nullptr;
  if (m_pid > 0) {
    m_error = "the simulator already runs";
    return false;
  }
  if (m_executable.empty() || access(m_executable.c_str(), X_OK) != 0) {
    m_error = "no simulator at \"" + m_executable + "\" (build the zel-termsim target)";
    return false;
  }
  // Each Start gets a new directory, dropping the previous run's console and report.
  m_dir = std::make_unique<TempDir>();
  m_env->Set("ZEL_DEFAULT_ROUTER_IP", std::string(kSimRouterIp));
  m_env->Set("ZEL_DEFAULT_BROADCAST", std::string(kSimBroadcast));
  m_env->Set("ZEL_LIMITED_BROADCAST", std::string(kSimLimitedBroadcast));
  m_env->Set("ZEL_ARP_FLUSH_COMMAND", std::string());
  // The simulator starts with neither port variable set; both are set only after READY gives the
  // real ports.
  m_env->Set("ZEL_DEVICE_PORT", std::nullopt);
  m_env->Set("ZEL_TELNET_PORT", std::nullopt);

  std::vector<std::string> argv = {m_executable, "--port", "0", "--telnet-port", "0", "--report",
                                   m_dir->File("report.json")};
  argv.insert(argv.end(), args.begin(), args.end());
  // The same path for both streams gives one console file in the order written.
  m_pid = SpawnProcess(argv, m_dir->File("console.txt"), m_dir->File("console.txt"), m_error);
  if (m_pid <= 0) return false;
  if (!WaitReady(readyTimeoutMs)) {
    // WaitReady sets m_pid to -1 when the simulator has already ended, so only a still-running
    // child is killed here.
    if (m_pid > 0) {
      KillProcess(m_pid);
      m_pid = -1;
    }
    return false;
  }
  m_env->Set("ZEL_DEVICE_PORT", std::to_string(m_port));
  m_env->Set("ZEL_TELNET_PORT", std::to_string(m_telnetPort));
  ReloadNetworkProfile();
  return true;
}

bool CTermSimHarness::WaitReady(std::uint32_t timeoutMs) {
  const std::uint64_t start = TickMs();
  while (true) {
    const std::string console = Console();
    // Rereads the whole console on each 10 ms poll, and parses only once a newline follows, so a
    // half-written line is never read.
    const std::size_t at = console.find("READY port=");
    if (at != std::string::npos) {
      const std::size_t end = console.find('\n', at);
      if (end != std::string::npos) {
        // 11 is the length of "READY port=": "READY port=40123 telnet_port=40124\n" gives m_port
        // 40123 and, with 12 the length of "telnet_port=", m_telnetPort 40124.
        const long port = std::strtol(console.c_str() + at + 11, nullptr, 10);
        if (port <= 0 || port > 65535) {
          m_error = "bad READY line: " + console.substr(at, end - at);
          return false;
        }
        m_port = static_cast<std::uint16_t>(port);
        const std::size_t telnet = console.find("telnet_port=", at);
        // The telnet < end test keeps the key on the same READY line; npos fails it and yields 0,
        // which is rejected.
        const long shellPort = telnet < end ? std::strtol(console.c_str() + telnet + 12, nullptr, 10) : 0;
        if (shellPort <= 0 || shellPort > 65535) {
          m_error = "no Telnet port in the READY line: " + console.substr(at, end - at);
          return false;
        }
        m_telnetPort = static_cast<std::uint16_t>(shellPort);
        return true;
      }
    }
    int status = 0;
    // Reaps a simulator that died early, so it leaves no zombie.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_error = "the simulator ended before it was ready: " + console;
      return false;
    }
    if (TickMs() - start > timeoutMs) {
      m_error = "the simulator was not ready within " + std::to_string(timeoutMs) + " ms: " + console;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

bool CTermSimHarness::Stop(std::uint32_t timeoutMs) {
  if (m_pid <= 0) {
    m_error = "the simulator does not run";
    return false;
  }
  kill(m_pid, SIGTERM);
  const int code = WaitProcess(m_pid, timeoutMs);
  if (code < 0) {
    KillProcess(m_pid);
    m_pid = -1;
    m_error = "the simulator did not stop within " + std::to_string(timeoutMs) + " ms";
    return false;
  }
  m_pid = -1;
  // A non-zero exit includes the console so the test output shows why.
  if (code != 0) {
    m_error = "the simulator exited with " + std::to_string(code) + ": " + Console();
    return false;
  }
  const std::string text = ReadFileBytes(m_dir->File("report.json"));
  // Parsing without exceptions returns a discarded value on bad JSON, which is rejected below
  // along with any non-object.
  m_report = nlohmann::json::parse(text, nullptr, false);
  if (m_report.is_discarded() || !m_report.is_object()) {
    m_report = nullptr;
    m_error = "unreadable report: " + text.substr(0, 200);
    return false;
  }
  return true;
}

const nlohmann::json& CTermSimHarness::TerminalReport(int index) const {
  // Returning a function-static null means callers always get a valid reference, even when nothing
  // matches.
  static const nlohmann::json kNull;
  if (!m_report.is_object() || !m_report.contains("terminals")) return kNull;
  for (const auto& t : m_report["terminals"]) {
    // Linear scan for the first record whose "index" equals the argument; records with no "index"
    // read as -1.
    if (t.value("index", -1) == index) return t;
  }
  return kNull;
}

std::vector<nlohmann::json> CTermSimHarness::Events(const std::string& kind, int terminal) const {
  std::vector<nlohmann::json> out;
  if (!m_report.is_object() || !m_report.contains("events")) return out;
  for (const auto& e : m_report["events"]) {
    // Matching events are copied out; a missing "terminal" reads as -1, so with a specific
    // terminal requested such events are skipped.
    if (e.value("kind", "") != kind) continue;
    if (terminal >= 0 && e.value("terminal", -1) != terminal) continue;
    out.push_back(e);
  }
  return out;
}

std::string CTermSimHarness::Console() const {
  // Empty before the first Start, because no directory exists yet.
  return m_dir ? ReadFileBytes(m_dir->File("console.txt")) : std::string();
}

int CTermSimHarness::RunOnce(const std::string& executable, const std::vector<std::string>& args,
                             std::string& output, std::uint32_t timeoutMs) {
  std::vector<std::string> argv = {executable};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult run = RunProcess(argv, timeoutMs, true);
  // 255 marks a simulator that could not be started, with the spawn error in output; a time-out
  // keeps RunProcess's -1.
  if (!run.error.empty()) {
    output = run.error;
    return 255;
  }
  output = run.out;
  return run.exitCode;
}

}  // namespace zel::test
