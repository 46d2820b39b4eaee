// The simulator's verdict against the packages a run was meant to deliver
// (--expect-router, --expect-wireless): each unit record says whether it
// matches the package, each terminal whether the whole package arrived.
#include "e2e_fixture.h"
#include "engine/download_manager.h"
#include "engine/position_task.h"

namespace zel::test::e2e {
namespace {

using PackageExpectation = E2eTest;

bool AllMatch(const nlohmann::json& units, bool expected) {
  if (units.empty()) return false;
  for (const nlohmann::json& unit : units) {
    if (unit.value("matches_package", !expected) != expected) return false;
  }
  return true;
}

// The packages the engine sent are the ones expected: every unit matches. Other
// packages of the same shape (other bytes, so other CRCs) match nothing.
TEST_F(PackageExpectation, MarksUnitsAgainstTheExpectedPackages) {
  LoadRouterPackage();
  LoadWirelessPackage();
  PackageSpec otherRouter = RouterPackageSpec();
  otherRouter.seed += 100;
  PackageSpec otherWireless = WirelessPackageSpec();
  otherWireless.seed += 100;
  struct Case {
    const char* name;
    std::string router, wireless;
    bool matches;
  } cases[] = {
      {"the packages sent", m_dir.File("router.bin"), m_dir.File("wireless.bin"), true},
      {"other packages", WritePackage(otherRouter, m_dir.File("other-router.bin")),
       WritePackage(otherWireless, m_dir.File("other-wireless.bin")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim({"--expect-router", c.router, "--expect-wireless", c.wireless});
    DiscoverOnGateway();
    EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
    StopSim();
    const nlohmann::json& terminal = Terminal(0);
    EXPECT_TRUE(AllMatch(terminal["router_units"], c.matches)) << terminal["router_units"];
    EXPECT_TRUE(AllMatch(terminal["wireless_units"], c.matches)) << terminal["wireless_units"];
    EXPECT_EQ(terminal["package_received"], (nlohmann::json{{"router", c.matches}, {"wireless", c.matches}}));
  }
}

// Without the wireless package sent, only the router has a verdict; the
// wireless expectation finds nothing received.
TEST_F(PackageExpectation, AModuleNotUpgradedIsNotReceived) {
  LoadRouterPackage();
  const std::string wireless = WritePackage(WirelessPackageSpec(), m_dir.File("wireless.bin"));
  StartSim({"--expect-router", m_dir.File("router.bin"), "--expect-wireless", wireless});
  DiscoverOnGateway();
  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();
  EXPECT_EQ(Terminal(0)["package_received"], (nlohmann::json{{"router", true}, {"wireless", false}}));
}

// A file that is not a package of the named kind stops the simulator before it
// listens, with the reason.
TEST_F(PackageExpectation, RefusesAFileThatIsNotAPackageOfItsKind) {
  m_env.Set("ZEL_DEFAULT_ROUTER_IP", kSimRouterIp);
  m_env.Set("ZEL_DEFAULT_BROADCAST", kSimBroadcast);
  m_env.Set("ZEL_LIMITED_BROADCAST", kSimLimitedBroadcast);
  const std::string wireless = WritePackage(WirelessPackageSpec(), m_dir.File("wireless.bin"));
  const std::string junk = m_dir.File("junk.bin");
  ASSERT_TRUE(WriteFileBytes(junk, std::string(200, 'x')));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--expect-router", wireless}, "a wireless package, not a router one"},
      {{"--expect-wireless", junk}, junk + ": "},
      {{"--expect-router", m_dir.File("missing.bin")}, "missing.bin: "},
  };
  for (const auto& c : cases) {
    std::string output;
    std::vector<std::string> args = {"--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_NE(CTermSimHarness::RunOnce(ZEL_TERMSIM_DEFAULT_PATH, args, output), 0);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("READY"), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace zel::test::e2e
