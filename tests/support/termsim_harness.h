#pragma once
// Runs the terminal simulator (zel-termsim) for a test.
//
// Start() launches the built simulator with "--port 0 --telnet-port 0 --report
// <tmp>" and the given arguments, waits (bounded) for its "READY port=P
// telnet_port=Q" line, and points this process's network profile at it: the ZEL_* variables below are set for the
// test and the simulator alike, and restored when the harness is destroyed.
//
//   ZEL_DEFAULT_ROUTER_IP = 127.77.1.1       the terminals' default address
//   ZEL_DEFAULT_BROADCAST = 127.77.1.255     reaches every terminal
//   ZEL_LIMITED_BROADCAST = 127.255.255.255  reaches every terminal
//   ZEL_DEVICE_PORT       = P                (after READY)
//   ZEL_TELNET_PORT       = Q                the shells' port (after READY)
//   ZEL_ARP_FLUSH_COMMAND = ""               nothing to flush on loopback
//
// On Linux every 127.0.0.0/8 address is local and both broadcast forms are
// delivered to the simulator's socket bound to 0.0.0.0, so a whole line of
// terminals lives on loopback.
//
// Stop() sends SIGTERM, waits (bounded, then SIGKILL) and parses the report.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_env.h"

#ifdef ZEL_BIN_DIR
#define ZEL_TERMSIM_DEFAULT_PATH ZEL_BIN_DIR "/tools/termsim/zel-termsim"
#else
#define ZEL_TERMSIM_DEFAULT_PATH ""
#endif

namespace zel::test {

inline constexpr const char* kSimRouterIp = "127.77.1.1";
inline constexpr const char* kSimBroadcast = "127.77.1.255";
inline constexpr const char* kSimLimitedBroadcast = "127.255.255.255";

class CTermSimHarness {
 public:
  // `executable` defaults to the simulator built beside the tests.
  explicit CTermSimHarness(std::string executable = ZEL_TERMSIM_DEFAULT_PATH);
  ~CTermSimHarness();
  CTermSimHarness(const CTermSimHarness&) = delete;
  CTermSimHarness& operator=(const CTermSimHarness&) = delete;

  // ZEL_TIME_SCALE for this process and the simulator; call before Start.
  void SetTimeScale(const std::string& scale);

  // Launches and waits for READY. False (see Error()) when the simulator could
  // not start or did not become ready in time.
  bool Start(const std::vector<std::string>& args = {}, std::uint32_t readyTimeoutMs = 20000);
  bool IsRunning() const { return m_pid > 0; }
  std::uint16_t Port() const { return m_port; }
  std::uint16_t TelnetPort() const { return m_telnetPort; }

  // SIGTERM, bounded wait, report parsed. True when the simulator exited with 0
  // and its report was read.
  bool Stop(std::uint32_t timeoutMs = 20000);

  // The parsed report (null before a successful Stop).
  const nlohmann::json& Report() const { return m_report; }
  // The report's record of terminal `index` (null when absent).
  const nlohmann::json& TerminalReport(int index) const;
  // The report's events of `kind` (of one terminal, or of all with -1).
  std::vector<nlohmann::json> Events(const std::string& kind, int terminal = -1) const;

  // Everything the simulator printed (stdout and stderr) so far.
  std::string Console() const;
  const std::string& Error() const { return m_error; }

  // Runs the simulator to completion with `args` (no harness defaults, the
  // current environment) and returns its exit code, -1 on a time-out; output in
  // `output`. For option and start-up checks.
  static int RunOnce(const std::string& executable, const std::vector<std::string>& args,
                     std::string& output, std::uint32_t timeoutMs = 20000);

 private:
  bool WaitReady(std::uint32_t timeoutMs);

  std::string m_executable;
  std::unique_ptr<TempDir> m_dir;
  std::unique_ptr<ScopedEnv> m_env = std::make_unique<ScopedEnv>();
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
  std::uint16_t m_telnetPort = 0;
  std::string m_error;
  nlohmann::json m_report;
};

}  // namespace zel::test
