#pragma once
// What every service of the simulator shares: the loop, the terminals, the fault
// plan, the report, the device delays and the address policy. Owned by
// CSimulator; the services hold a reference.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "address_policy.h"
#include "event_loop.h"
#include "fault_plan.h"
#include "sim_report.h"
#include "terminal.h"
#include "traffic_recorder.h"

namespace zel::termsim {

class CSimConnection;

// Device delays, unscaled milliseconds (Scaled() applies ZEL_TIME_SCALE).
struct SimTimings {
  std::uint32_t flashMs = 5000;
  std::uint32_t eraseMs = 500;
  std::uint32_t switchMs = 2000;
  std::uint32_t rebootMs = 2000;
  std::uint32_t nvBackupMs = 300;
};

// Configured shell answers: (prefix, answer), the answer with \r, \n, \t
// and \\ decoded.
using ShellAnswers = std::vector<std::pair<std::string, std::string>>;

// The router shell's credentials and configured answers, shared by every terminal.
struct ShellSettings {
  std::string login = "admin";
  std::string password = "kovel";
  ShellAnswers answers;
};

struct CSimContext {
  CEventLoop& loop;
  CSimReport& report;
  CFaultPlan& faults;
  std::vector<CSimTerminal>& terminals;
  SimTimings timings;
  CAddressPolicy policy;
  CTrafficRecorder& recorder;
  ShellSettings shell;
  // Called after a terminal's address changed (listeners follow the addresses).
  std::function<void()> addressesChanged;
  // The live connection with this id, or null (timers outlive connections).
  std::function<CSimConnection*(std::uint64_t)> findSession;

  // ZEL_TIME_SCALE applied to a device delay.
  static std::uint32_t Scaled(std::uint32_t ms);
  // Scaled delay of a reply from terminal `t`, including a slow-reply fault.
  std::uint32_t ReplyDelay(const CSimTerminal& t, std::uint32_t deviceMs) const;

  void Event(const CSimTerminal& t, const std::string& kind, nlohmann::json fields,
             const std::string& text);
  void Packet(const CSimTerminal& t, bool inbound, const std::string& text);
};

}  // namespace zel::termsim
