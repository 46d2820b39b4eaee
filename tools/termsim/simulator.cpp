/*
 * Runs the simulator: validates the network profile, base address, faults, terminal config, shell
 * answers and package expectations, then builds a CSimulation that owns the event loop, the shared
 * context, the device and Telnet listener sets, the UDP control service and every live connection.
 * Accepted sockets become sessions kept in a map by id until their deferred removal; listener
 * addresses are resynced whenever addresses change or a refuse fault trips. After "READY" is
 * printed the loop runs until a stop, then sessions and open units are closed and the JSON report
 * written.
 */
#include "simulator.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "address_policy.h"
#include "event_loop.h"
#include "fault_plan.h"
#include "package_expectation.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "sim_context.h"
#include "sim_report.h"
#include "tcp_listeners.h"
#include "router_shell.h"
#include "tcp_session.h"
#include "telnet_session.h"
#include "terminal.h"
#include "traffic_recorder.h"
#include "transport/network_profile.h"
#include "udp_control.h"

namespace zel::termsim {

namespace {

// Prints the message to stderr and returns 1, the exit code of every setup failure in Run.
int Fail(const std::string& message) {
  std::fprintf(stderr, "zel-termsim: %s\n", message.c_str());
  return 1;
}

// Parsing with exceptions disabled turns malformed JSON into a discarded value instead of
// throwing. A file without "terminals" is accepted unchanged; otherwise each entry must be an
// object whose integer "index" is below the terminal count, e.g. with --terminals 4 an index of 4
// or -1 fails.
bool ReadConfig(const std::string& path, std::vector<CSimTerminal>& terminals, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const nlohmann::json config = nlohmann::json::parse(text.str(), nullptr, false);
  if (config.is_discarded() || !config.is_object()) {
    error = path + ": not a JSON object";
    return false;
  }
  const auto list = config.find("terminals");
  if (list == config.end()) return true;
  if (!list->is_array()) {
    error = path + ": \"terminals\" must be an array";
    return false;
  }
  for (const auto& entry : *list) {
    // A non-object entry maps to end(), so it fails the same index check.
    const auto index = entry.is_object() ? entry.find("index") : entry.end();
    if (index == entry.end() || !index->is_number_integer() || index->get<long long>() < 0 ||
        index->get<long long>() >= static_cast<long long>(terminals.size())) {
      error = path + ": every terminal entry needs an \"index\" below --terminals";
      return false;
    }
    std::string fieldError;
    // The first failing entry stops the read; entries before it have already been applied, but Run
    // exits on the error anyway.
    if (!ApplyTerminalOverride(terminals[index->get<std::size_t>()], entry, fieldError)) {
      error = path + ": terminal " + std::to_string(index->get<long long>()) + ": " + fieldError;
      return false;
    }
  }
  return true;
}

struct ProfileAddress {
  const char* name;
  Ipv4Address address;
};

// Holds everything whose lifetime is the loop's. m_loop is declared before m_ctx, so the context's
// loop reference binds to an already constructed loop.
class CSimulation {
 public:
  CSimulation(const SimOptions& options, CSimReport& report, CFaultPlan& faults,
              std::vector<CSimTerminal>& terminals, CTrafficRecorder& recorder, CAddressPolicy policy,
              ShellSettings shell)
      : m_options(options),
        m_ctx{m_loop, report, faults, terminals, SimTimings{}, policy, recorder, ShellSettings{}, nullptr, nullptr},
        m_listeners(m_loop, [this](int fd, std::uint32_t local, const SocketAddress& peer) {
          OnAccept(fd, local, peer);
        }),
        m_telnetListeners(m_loop, [this](int fd, std::uint32_t local, const SocketAddress& peer) {
          OnTelnetAccept(fd, local, peer);
        }) {
    m_ctx.timings.flashMs = options.flashMs;
    m_ctx.timings.eraseMs = options.eraseMs;
    m_ctx.timings.switchMs = options.switchMs;
    m_ctx.timings.rebootMs = options.rebootMs;
    m_ctx.timings.nvBackupMs = options.nvBackupMs;
    // Any address change reopens the listeners to match the terminals.
    m_ctx.addressesChanged = [this] { SyncListeners(); };
    m_ctx.shell = std::move(shell);
    // Sessions stay in the map after closing until the deferred erase runs, so closed ones are
    // reported as null here.
    m_ctx.findSession = [this](std::uint64_t id) -> CSimConnection* {
      const auto it = m_sessions.find(id);
      return it == m_sessions.end() || it->second->IsClosed() ? nullptr : it->second.get();
    };
  }

  ~CSimulation() {
    if (m_udpFd >= 0) close(m_udpFd);
  }

  // `telnetPort`: -1 the profile's TELNET_PORT, served only when it can be
  // bound (it is privileged by default); otherwise that port (0: a free one).
  bool Start(std::uint16_t port, int telnetPort, const std::vector<std::uint32_t>& broadcasts, std::string& error) {
    // The device listeners reserve the port for both TCP and UDP and hand back the UDP socket, so
    // UDP shares whatever port was picked, including a free one for port 0.
    if (!m_loop.Init(true, error)) return false;
    if (!m_listeners.Reserve(port, &m_udpFd, error)) return false;
    // Only an explicit --telnet-port (0 or more) makes the shell mandatory; -1 falls back to the
    // profile's port and tolerates a bind failure.
    const bool telnetRequired = telnetPort >= 0;
    const auto shellPort = static_cast<std::uint16_t>(telnetRequired ? telnetPort : GetNetworkProfile().telnetPort);
    std::string telnetError;
    m_telnetServed = m_telnetListeners.Reserve(shellPort, nullptr, telnetError);
    if (!m_telnetServed) {
      if (telnetRequired) {
        error = "Telnet shell: " + telnetError;
        return false;
      }
      m_ctx.report.Line("zel-termsim: no Telnet shell: " + telnetError +
                        " (--telnet-port 0 picks a free port)");
    }
    // The UDP service also gets the two broadcast addresses it answers on.
    m_udp = std::make_unique<CUdpControlService>(m_ctx, m_udpFd, broadcasts);
    if (!m_udp->Start(error)) return false;
    // Listeners open on the terminals' addresses only after both ports are reserved.
    SyncListeners();
    return true;
  }

  std::uint16_t Port() const { return m_listeners.Port(); }
  // 0 when the shell is not served.
  std::uint16_t TelnetPort() const { return m_telnetServed ? m_telnetListeners.Port() : 0; }

  // Blocks until the loop stops and returns the stopping signal, which Run reports.
  int Run() {
    m_loop.Run();
    return m_loop.StopSignal();
  }

  // Pointers are collected first, then each session is closed, then the map is cleared, destroying
  // every session; finally each terminal's open unit is closed at the current report time.
  void Shutdown() {
    std::vector<CSimConnection*> open;
    for (auto& [id, session] : m_sessions) open.push_back(session.get());
    for (CSimConnection* session : open) session->Close("simulator stopped", false);
    m_sessions.clear();
    for (auto& t : m_ctx.terminals) t.CloseOpenUnit(m_ctx.report.NowMs(), "simulator stopped");
  }

 private:
  // With a refuse rule of number N, the terminal refuses once its counted TCP connections reach N.
  bool Refusing(const CSimTerminal& t) const {
    const FaultSpec* rule = m_ctx.faults.Find(FaultKind::kRefuse, t.index);
    return rule != nullptr && static_cast<std::uint32_t>(t.tcpConnections) >= rule->number;
  }

  // The set removes duplicates when terminals share an address. Device listeners skip refusing
  // terminals, while shell listeners cover every terminal; problems from both sets are collected
  // into one console line.
  void SyncListeners() {
    std::set<std::uint32_t> addresses;
    for (const auto& t : m_ctx.terminals) {
      if (!Refusing(t)) addresses.insert(t.address);
    }
    std::string problems;
    m_listeners.Sync(addresses, problems);
    if (m_telnetServed) {
      std::set<std::uint32_t> shells;
      for (const auto& t : m_ctx.terminals) shells.insert(t.address);
      m_telnetListeners.Sync(shells, problems);
    }
    if (!problems.empty()) m_ctx.report.Line(problems);
  }

  // Terminals sharing an address: the first one's shell answers.
  void OnTelnetAccept(int fd, std::uint32_t local, const SocketAddress& peer) {
    for (auto& t : m_ctx.terminals) {
      if (t.address != local) continue;
      Adopt(std::make_unique<CTelnetSession>(m_ctx, fd, ++m_nextSession, t.index, PeerText(peer)));
      return;
    }
    close(fd);  // the terminal moved away while the connection waited
  }

  static std::string PeerText(const SocketAddress& peer) {
    return FormatIpv4Host(peer.ip) + ":" + std::to_string(peer.port);
  }

  // Keeps a started connection until it closes (deleted from the loop, never
  // from inside its own handler).
  void Adopt(std::unique_ptr<CSimConnection> session) {
    // The erase is deferred by After(0), so a session is never destroyed while its own close is
    // still running on the stack.
    session->onClosed = [this](std::uint64_t closedId) {
      m_loop.After(0, [this, closedId] { m_sessions.erase(closedId); });
    };
    CSimConnection* raw = session.get();
    // The session is stored before Start, so findSession and the deferred erase can find it by id
    // even if Start closes it at once.
    m_sessions[raw->Id()] = std::move(session);
    raw->Start();
  }

  // Example: terminals 0 and 1 share an address and 0 is refusing, so terminal 1 takes the
  // connection.
  void OnAccept(int fd, std::uint32_t local, const SocketAddress& peer) {
    // Terminals sharing an address (before assignment): the first one that takes
    // connections answers, as one device wins the address on a real line.
    CSimTerminal* target = nullptr;
    CSimTerminal* anyAtAddress = nullptr;
    for (auto& t : m_ctx.terminals) {
      if (t.address != local) continue;
      if (anyAtAddress == nullptr) anyAtAddress = &t;
      if (!Refusing(t)) {
        target = &t;
        break;
      }
    }
    // No taker: SO_LINGER with zero timeout makes close send a reset, the refusal is counted on
    // the first terminal at that address, and a resync drops the listeners for refusing terminals.
    if (target == nullptr) {
      linger lin{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
      close(fd);
      if (anyAtAddress != nullptr) {
        ++anyAtAddress->tcpRefused;
        m_ctx.Event(*anyAtAddress, "tcp_refused", nlohmann::json::object(), "TCP connection refused");
      }
      SyncListeners();
      return;
    }
    Adopt(std::make_unique<CTcpSession>(m_ctx, fd, ++m_nextSession, target->index, PeerText(peer)));
    // Start may have counted this connection, bringing the terminal to its refuse limit; the fault
    // is then recorded once and its listener removed.
    if (Refusing(*target)) {
      m_ctx.Event(*target, "fault", {{"fault", "refuse"}}, "fault: further TCP connections refused");
      SyncListeners();
    }
  }

  const SimOptions& m_options;
  CEventLoop m_loop;
  CSimContext m_ctx;
  CTcpListenerSet m_listeners;
  CTcpListenerSet m_telnetListeners;
  bool m_telnetServed = false;
  int m_udpFd = -1;
  std::unique_ptr<CUdpControlService> m_udp;
  std::map<std::uint64_t, std::unique_ptr<CSimConnection>> m_sessions;
  std::uint64_t m_nextSession = 0;
};

}  // namespace

// Setup runs in a fixed order: namespace and profile checks, base address, faults, terminals and
// config, address checks, shell answers, expectations, recorder, then listeners. Any failure exits
// with 1 before "READY" is printed.
int CSimulator::Run(const SimOptions& o) {
  // With SIGPIPE ignored, writing to a peer that has gone returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  CSimReport report(o.quiet, o.verbose);

  CAddressPolicy policy(false);
  if (!o.netns.empty()) {
    std::string error;
    if (!VerifyNetworkNamespace(o.netns, error)) return Fail(error);
    policy = CAddressPolicy(true);
  }

  // The profile's addresses are where the client sends: all must be ours.
  const NetworkProfile& profile = GetNetworkProfile();
  std::vector<ProfileAddress> addresses = {{"DEFAULT_ROUTER_IP", profile.defaultRouterIp},
                                           {"DEFAULT_BROADCAST", profile.defaultBroadcast},
                                           {"LIMITED_BROADCAST", profile.limitedBroadcast}};
  for (const auto& a : addresses) {
    // Each profile address is checked in host order against the policy.
    if (!policy.Allowed(Ipv4ToHostOrder(a.address))) {
      return Fail(std::string(a.name) + " is " + FormatIpv4(a.address) +
                  ", outside 127.0.0.0/8: set ZEL_" + a.name +
                  " to a loopback address, or run in a network namespace and pass --netns NAME");
    }
  }

  // The base defaults to the profile's router address; a valid --base-ip overwrites it.
  std::uint32_t base = Ipv4ToHostOrder(addresses[0].address);
  if (!o.baseIp.empty() && !ParseIpv4Host(o.baseIp, base)) return Fail("--base-ip \"" + o.baseIp + "\" is not an address");

  CFaultPlan faults(o.seed);
  for (const auto& text : o.faults) {
    FaultSpec rule;
    std::string error;
    if (!CFaultPlan::Parse(text, rule, error)) return Fail(error);
    // Terminals are numbered from 0, so with -n 4 a fault naming terminal 4 is rejected.
    if (rule.terminal >= o.terminals) {
      return Fail("fault \"" + text + "\" names terminal " + std::to_string(rule.terminal) +
                  " of " + std::to_string(o.terminals));
    }
    faults.Add(rule);
  }

  TerminalDefaults defaults;
  defaults.count = o.terminals;
  defaults.seed = o.seed;
  defaults.baseAddress = base;
  defaults.distinct = o.distinct;
  defaults.routerVersion = o.routerVersion;
  defaults.wirelessVersion = o.wirelessVersion;
  defaults.newRouterVersion = o.newRouterVersion;
  defaults.newWirelessVersion = o.newWirelessVersion;
  defaults.tac = o.tac;
  defaults.boardPrefix = o.boardPrefix;
  defaults.simState = o.simState;
  defaults.zelType = o.zelType;
  std::vector<CSimTerminal> terminals = MakeTerminals(defaults);
  if (!o.configPath.empty()) {
    std::string error;
    if (!ReadConfig(o.configPath, terminals, error)) return Fail(error);
  }
  // These checks run after the config overrides, so overridden addresses are held to the same
  // rules.
  for (const auto& t : terminals) {
    if (!policy.Allowed(t.address) || !policy.Allowed(t.defaultAddress)) {
      return Fail("terminal " + std::to_string(t.index) + " would take " + FormatIpv4Host(t.address) +
                  ", outside 127.0.0.0/8 (use --netns NAME inside a network namespace)");
    }
    const std::uint8_t last = static_cast<std::uint8_t>(t.address);
    if (last == 0 || last == 255) {
      return Fail("terminal " + std::to_string(t.index) + " would take " + FormatIpv4Host(t.address) +
                  ", a network or broadcast address");
    }
  }

  ShellSettings shell;
  shell.login = o.telnetLogin;
  shell.password = o.telnetPassword;
  {
    std::string error;
    // File answers come before command-line answers, each in the order given.
    if (!o.shellAnswersFile.empty() && !ReadShellAnswers(o.shellAnswersFile, shell.answers, error)) return Fail(error);
    for (const auto& text : o.shellAnswers) {
      std::pair<std::string, std::string> answer;
      if (!ParseShellAnswer(text, answer, error)) return Fail(error);
      shell.answers.push_back(std::move(answer));
    }
  }

  CPackageExpectation expectation;
  {
    std::string error;
    if (!expectation.Load(o.expectRouter, o.expectWireless, error)) return Fail(error);
  }

  CTrafficRecorder recorder;
  if (!o.recordDir.empty()) {
    std::string error;
    if (!recorder.Open(o.recordDir, error)) return Fail(error);
  }

  // -1 means the profile's device port; 0 passes through so the listeners pick a free one.
  const std::uint16_t port = o.port >= 0 ? static_cast<std::uint16_t>(o.port) : profile.devicePort;
  CSimulation simulation(o, report, faults, terminals, recorder, policy, std::move(shell));
  std::string error;
  // The UDP service gets the default and limited broadcast addresses in host order.
  if (!simulation.Start(port, o.telnetPort,
                        {Ipv4ToHostOrder(addresses[1].address), Ipv4ToHostOrder(addresses[2].address)}, error))
    return Fail(error);

  // "READY" is printed only after every listener is reserved, with telnet_port 0 when no shell is
  // served.
  std::printf("READY port=%u telnet_port=%u\n", static_cast<unsigned>(simulation.Port()),
              static_cast<unsigned>(simulation.TelnetPort()));
  std::fflush(stdout);
  nlohmann::json faultTexts = nlohmann::json::array();
  for (const auto& rule : faults.Specs()) faultTexts.push_back(rule.text);
  report.Event(-1, "", "start",
               {{"port", simulation.Port()},
                {"telnet_port", simulation.TelnetPort()},
                {"terminals", o.terminals},
                {"faults", faultTexts}},
               std::to_string(o.terminals) + " terminal(s) from " + FormatIpv4Host(base) +
                   (o.distinct ? " (distinct)" : "") + " on port " + std::to_string(simulation.Port()) +
                   ", time scale " + std::to_string(PauseScale()));

  const int signal = simulation.Run();
  // Shutdown runs before the stop event, so the close events of sessions and units precede it in
  // the report.
  simulation.Shutdown();
  // A stop signal of 0 gives plain "stopped"; any other adds "by signal N".
  report.Event(-1, "", "stop", {{"signal", signal}}, "stopped" + (signal != 0 ? " by signal " + std::to_string(signal) : std::string()));

  // The JSON report is written only with --report; each terminal's entry is annotated by the
  // package expectation.
  if (!o.reportPath.empty()) {
    nlohmann::json extra;
    extra["port"] = simulation.Port();
    extra["telnet_port"] = simulation.TelnetPort();
    extra["seed"] = o.seed;
    extra["time_scale"] = PauseScale();
    extra["faults"] = faultTexts;
    extra["profile"] = {{"default_router_ip", profile.defaultRouterIp},
                        {"default_broadcast", profile.defaultBroadcast},
                        {"limited_broadcast", profile.limitedBroadcast}};
    nlohmann::json list = nlohmann::json::array();
    for (const auto& t : terminals) {
      nlohmann::json entry = t.ToJson();
      expectation.Annotate(t, entry);
      list.push_back(std::move(entry));
    }
    extra["terminals"] = list;
    // A failed write makes the exit code 1 even though the run itself finished.
    if (!report.Write(o.reportPath, extra, error)) return Fail(error);
  }
  return 0;
}

}  // namespace zel::termsim
