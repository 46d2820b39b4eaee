// The command-line contract of `zelctl upgrade` and `zelctl check`, which tools
// outside the project rely on: JSON event stream, exit statuses, setup errors.
// zelctl runs as a child process against the simulator of the test.
#include <set>
#include <sstream>

#include "e2e_fixture.h"
#include "platform/paths.h"
#include "support/process_runner.h"

namespace zel::test::e2e {
namespace {

#ifdef ZEL_BIN_DIR
// The binary's path is fixed at build time from ZEL_BIN_DIR; without that definition it is an
// empty string.
constexpr const char* kZelctl = ZEL_BIN_DIR "/src/cli/zelctl";
#else
constexpr const char* kZelctl = "";
#endif

// What one zelctl run left behind: the exit status, the raw output, and stdout split into JSON
// objects and every other line.
struct Completed {
  // Also stays -1 when RunProcess reports an error, since Run returns before copying any result.
  int exitCode = -1;  // -1: did not end in time
  std::string out;
  std::string err;
  // Kept in stdout order: ExpectWellFormedEvents and the tests read front() as the first event and
  // back() as the summary.
  std::vector<nlohmann::json> lines;  // stdout lines that are JSON objects
  std::vector<std::string> otherLines;
};

// Runs the real zelctl as a child process against the simulator, with its settings and profile
// kept inside the test's own directory.
class ZelctlContract : public E2eTest {
 protected:
  // The base SetUp runs first, so m_env and m_dir are ready before the paths below are set and the
  // packages are written.
  void SetUp() override {
    E2eTest::SetUp();
    // No settings file: the defaults (upgrade only); no profile written anywhere else.
    m_env.Set("ZEL_CONFIG", m_dir.File("CustomizedInfo.ini"));
    m_env.Set("ZEL_APP_PROFILE", m_dir.File("Quelix.ini"));
    // A fresh router and wireless package for each test; ZelctlCheck writes its own router package
    // as r2.bin, so these two stay as written.
    m_routerPath = WritePackage(RouterPackageSpec(), m_dir.File("r.bin"));
    m_wirelessPath = WritePackage(WirelessPackageSpec(), m_dir.File("w.bin"));
  }

  // Takes args by value so the program path can be put in front without touching the caller's
  // vector; a start failure or time-out is recorded as a test failure and leaves exitCode at -1.
  Completed Run(std::vector<std::string> args, std::uint32_t timeoutMs = 120000) {
    Completed done;
    args.insert(args.begin(), kZelctl);
    const ProcessResult run = RunProcess(args, timeoutMs);
    if (!run.error.empty()) {
      ADD_FAILURE() << run.error;
      return done;
    }
    if (run.timedOut) {
      ADD_FAILURE() << "zelctl did not end within " << timeoutMs << " ms";
      return done;
    }
    done.exitCode = run.exitCode;
    done.out = run.out;
    done.err = run.err;
    std::istringstream lines(done.out);
    for (std::string line; std::getline(lines, line);) {
      // With exceptions off, a line that is not JSON comes back as a discarded value, so it lands
      // in otherLines; so do JSON arrays, numbers and strings, which are not objects.
      nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
      if (value.is_object()) {
        done.lines.push_back(std::move(value));
      } else {
        done.otherLines.push_back(line);
      }
    }
    return done;
  }

  // --gateway points discovery at the simulator's router address, and --json turns on the event
  // stream that ExpectWellFormedEvents checks.
  std::vector<std::string> UpgradeArgs() const {
    return {"upgrade", "--router", m_routerPath, "--wireless", m_wirelessPath, "--gateway", kSimRouterIp, "--json"};
  }

  std::string m_routerPath;
  std::string m_wirelessPath;
};

// Lines without an "event" key count as "", so they are never returned for a named event.
std::vector<nlohmann::json> OfEvent(const Completed& run, const std::string& event) {
  std::vector<nlohmann::json> out;
  for (const nlohmann::json& line : run.lines) {
    if (line.value("event", "") == event) out.push_back(line);
  }
  return out;
}

// Every object on stdout is one of the contract's events with its fields.
void ExpectWellFormedEvents(const Completed& run) {
  // gtest only evaluates the streamed message when the check fails, so front() is only reached
  // when otherLines has at least one line.
  EXPECT_TRUE(run.otherLines.empty()) << "not JSON: " << run.otherLines.front();
  for (const nlohmann::json& line : run.lines) {
    SCOPED_TRACE(line.dump());
    const std::string event = line.value("event", "");
    if (event == "status") {
      EXPECT_TRUE(line["position"].is_number_integer());
      EXPECT_TRUE(line["module"].is_number_integer());
      EXPECT_TRUE(line["text"].is_string());
      const std::string colour = line.value("colour", "");
      // Only these three colour names belong to the contract; a missing colour reads as "" and
      // fails.
      EXPECT_TRUE(colour == "black" || colour == "blue" || colour == "red");
    } else if (event == "percent") {
      EXPECT_TRUE(line["position"].is_number_integer());
      EXPECT_TRUE(line["module"].is_number_integer());
      EXPECT_GE(line["percent"].get<int>(), 0);
      EXPECT_LE(line["percent"].get<int>(), 100);
    } else if (event == "percent_text") {
      EXPECT_TRUE(line["text"].is_string());
    } else if (event == "mobile_sn") {
      EXPECT_TRUE(line["position"].is_number_integer());
      EXPECT_TRUE(line["text"].is_string());
    } else if (event == "result") {
      for (const char* key : {"mac", "ip", "text"}) EXPECT_TRUE(line[key].is_string()) << key;
      for (const char* key : {"position", "result", "elapsed_ms"}) EXPECT_TRUE(line[key].is_number_integer()) << key;
    } else if (event == "check") {
      EXPECT_TRUE(line["rows"].is_array());
      EXPECT_TRUE(line["allowed"].is_boolean());
    } else {
      // Any other event name, including a missing one, fails here, so a new event kind must be
      // added to this chain.
      EXPECT_EQ(event, "summary");
    }
  }
  // An ASSERT in a helper returns only from the helper; the test that called it goes on.
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back().value("event", ""), "summary") << "the summary comes last";
}

TEST_F(ZelctlContract, UpgradeJsonStreamOfASuccessfulStation) {
  // "-n 2" gives the simulator two terminals, so two result events and a summary of two are
  // expected.
  StartSim({"-n", "2"});
  const Completed run = Run(UpgradeArgs());
  StopSim();

  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectWellFormedEvents(run);
  const std::vector<nlohmann::json> results = OfEvent(run, "result");
  ASSERT_EQ(results.size(), 2u) << run.out;
  CFirmwarePackage router;
  router.SetPath(m_routerPath);
  CFirmwarePackage wireless;
  wireless.SetPath(m_wirelessPath);
  ASSERT_TRUE(router.Parse() && wireless.Parse());
  for (int t = 0; t < 2; ++t) {
    // Picks the result whose position is t, so the test holds whichever of the two result events
    // comes first.
    const nlohmann::json& result = results[0]["position"] == t ? results[0] : results[1];
    EXPECT_EQ(result["position"], t);
    EXPECT_EQ(result["mac"], Terminal(t)["mac"]);
    // Each position's result carries the address it was given during the run, not the gateway's.
    EXPECT_EQ(result["ip"], t == 0 ? "127.77.1.201" : "127.77.1.202");
    EXPECT_EQ(result["result"], 103);
    EXPECT_EQ(result["text"], "Download successfully");
    EXPECT_EQ(UpgradeTrail(m_sim, t), FullTrail(true));
    ExpectRouterImagesReceived(Terminal(t), router);
    ExpectWirelessUnitsReceived(Terminal(t), wireless);
  }
  const nlohmann::json summary = run.lines.back();
  EXPECT_EQ(summary["passed"], 2);
  EXPECT_EQ(summary["failed"], 0);
  std::set<std::string> sns;
  for (const nlohmann::json& sn : OfEvent(run, "mobile_sn")) sns.insert(sn["text"].get<std::string>());
  EXPECT_EQ(sns, (std::set<std::string>{Terminal(0)["mobile_sn"], Terminal(1)["mobile_sn"]}));
  EXPECT_FALSE(OfEvent(run, "percent").empty());
  EXPECT_FALSE(OfEvent(run, "status").empty());
}

TEST_F(ZelctlContract, UpgradeExitsOneWhenAPositionFails) {
  // Only terminal 1 is meant to fail: its trail ends after one router unit, while terminal 0 runs
  // the full trail.
  StartSim({"-n", "2", "--fault", "result:1:1"});
  const Completed run = Run(UpgradeArgs());
  StopSim();

  // A single failed position is enough to make the whole run exit with 1.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  ExpectWellFormedEvents(run);
  const std::vector<nlohmann::json> results = OfEvent(run, "result");
  ASSERT_EQ(results.size(), 2u) << run.out;
  for (const nlohmann::json& result : results) {
    const bool failing = result["mac"] == Terminal(1)["mac"];
    EXPECT_EQ(result["result"], failing ? 122 : 103) << result.dump();
    if (failing) {
      EXPECT_EQ(result["text"], "Upgrading result of the router module is fail");
    }
  }
  // The summary is the last line, as ExpectWellFormedEvents has already checked.
  EXPECT_EQ(run.lines.back()["passed"], 1);
  EXPECT_EQ(run.lines.back()["failed"], 1);
  EXPECT_EQ(UpgradeTrail(m_sim, 0), FullTrail(true));
  EXPECT_EQ(UpgradeTrail(m_sim, 1), std::vector<std::string>{"router_unit"});
}

// --one-click: the check's verdict first, then the one terminal, which keeps
// its address; a refused check sends nothing.
TEST_F(ZelctlContract, OneClickUpgradeRunsOnlyAfterAnAllowedCheck) {
  StartSim();
  // The allowed run comes first and the refused one second; the trail check below relies on that
  // order, since only the first may upgrade.
  const Completed run = Run({"upgrade", "--router", m_routerPath, "--wireless", m_wirelessPath, "--one-click", "--json"});
  // Its second version number differs from the terminal's, the same change the check cases judge
  // as a mismatch.
  const std::string mismatching = WritePackage(RouterPackageSpec("21.261.00.00.000"), m_dir.File("r2.bin"));
  const Completed refused =
      Run({"upgrade", "--router", mismatching, "--wireless", m_wirelessPath, "--one-click", "--json"});
  StopSim();

  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectWellFormedEvents(run);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.front()["event"], "check");
  EXPECT_EQ(run.lines.front()["allowed"], true);
  const std::vector<nlohmann::json> results = OfEvent(run, "result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["ip"], kSimRouterIp);
  EXPECT_EQ(results[0]["result"], 103);

  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  ASSERT_FALSE(refused.lines.empty());
  EXPECT_EQ(refused.lines.front()["allowed"], false);
  EXPECT_TRUE(OfEvent(refused, "result").empty());

  // One upgrade, from the first command only.
  EXPECT_EQ(UpgradeTrail(m_sim, 0), FullTrail(false));
  // One-click mode never moves the terminal's address, so the check and the upgrade both talk to
  // the default address.
  EXPECT_EQ(Terminal(0)["address_changes"], 0);
}

// One check case: its simulator arguments, the router package's version, and the exit status and
// verdict that are expected.
struct CheckExit {
  const char* name;
  std::vector<std::string> simArgs;
  const char* routerVersion;
  int exitCode;
  bool allowed;
};

void PrintTo(const CheckExit& c, std::ostream* os) { *os << c.name; }

class ZelctlCheck : public ZelctlContract, public ::testing::WithParamInterface<CheckExit> {};

TEST_P(ZelctlCheck, ExitStatusFollowsTheVerdict) {
  const CheckExit& c = GetParam();
  // Only the search that finds nobody waits out its windows: shorten those alone,
  // so the other cases keep reply windows a slow machine can meet.
  if (c.exitCode == 2) SetTimeoutScale("0.05");
  // Written as r2.bin so the fixture's own router package r.bin is left as it was.
  const std::string router = WritePackage(RouterPackageSpec(c.routerVersion), m_dir.File("r2.bin"));
  StartSim(c.simArgs);
  const Completed run = Run({"check", "--router", router, "--wireless", m_wirelessPath, "--json"});
  StopSim();

  EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
  // `check --json` prints exactly one JSON object, and there is no summary line.
  ASSERT_EQ(run.lines.size(), 1u) << run.out;
  const nlohmann::json& report = run.lines[0];
  EXPECT_EQ(report["allowed"], c.allowed);
  // With exit status 2 the report carries an error instead of rows.
  if (c.exitCode == 2) {
    EXPECT_EQ(report["error"], "No router is detected");
  } else {
    ASSERT_EQ(report["rows"].size(), 2u);
    EXPECT_EQ(report["rows"][0]["current"], kSimRouterVersion);
    EXPECT_EQ(report["rows"][0]["package"], c.routerVersion);
    EXPECT_EQ(report["rows"][0]["status"], c.allowed ? "Waiting for the upgrade" : "Version does not match");
    EXPECT_EQ(report["rows"][1]["current"], kSimWirelessVersion);
  }
  // However the check ends, the terminal receives nothing.
  EXPECT_TRUE(UpgradeTrail(m_sim, 0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ZelctlCheck,
    ::testing::Values(CheckExit{"Allowed", {}, kSimRouterVersion, 0, true},
                      CheckExit{"Mismatch", {}, "21.261.00.00.000", 1, false},
                      CheckExit{"NoTerminal", {"--fault", "udp-drop:0:1"}, kSimRouterVersion, 2, false}),
    [](const ::testing::TestParamInfo<CheckExit>& info) { return std::string(info.param.name); });

TEST_F(ZelctlContract, NoPackageInTheDirectoryIsASetupError) {
  StartSim();
  const std::string empty = m_dir.File("empty");
  // The directory holds only a file that is not a package, so no valid .bin is found in it.
  ASSERT_TRUE(MakeDirectories(empty));
  ASSERT_TRUE(WriteFileBytes(empty + "/not-a-package.bin", "garbage"));
  const Completed run = Run({"upgrade", "--dir", empty, "--gateway", kSimRouterIp});
  StopSim();

  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("No valid .bin file is found in the current directory"), std::string::npos) << run.err;
  // Without --json the setup error goes to stderr, and no terminal address is changed.
  EXPECT_TRUE(m_sim.Events("address_change").empty()) << "nothing is searched for without a package";
  EXPECT_EQ(Terminal(0)["tcp_connections"], 0);
}

// Production mode is not in this build: refused before any terminal is looked
// for, let alone touched.
TEST_F(ZelctlContract, ProductionModeIsASetupError) {
  // Written at the ZEL_CONFIG path that SetUp set, as a CRLF ini file with DO_LT=1.
  ASSERT_TRUE(WriteFileBytes(m_dir.File("CustomizedInfo.ini"), "[Setting]\r\nDO_LT=1\r\n"));
  StartSim();
  const Completed run = Run(UpgradeArgs());
  StopSim();

  EXPECT_EQ(run.exitCode, 2);
  // Because --json is on, the refusal comes as a single JSON line that names the DO_LT setting.
  ASSERT_EQ(run.lines.size(), 1u) << run.out;
  EXPECT_NE(run.lines[0].value("error", "").find("DO_LT"), std::string::npos) << run.out;
  EXPECT_EQ(Terminal(0)["address_changes"], 0);
  EXPECT_EQ(Terminal(0)["tcp_connections"], 0);
}

TEST_F(ZelctlContract, NoTerminalIsASetupError) {
  // No search is answered, so the run stops before any TCP connection is made.
  StartSim({"--fault", "udp-drop:0:1"});
  const Completed run = Run({"upgrade", "--router", m_routerPath, "--gateway", kSimRouterIp});
  StopSim();

  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("No router is detected"), std::string::npos) << run.err;
  EXPECT_EQ(Terminal(0)["tcp_connections"], 0);
}

}  // namespace
}  // namespace zel::test::e2e
