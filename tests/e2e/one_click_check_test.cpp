// The one-click check against a simulated terminal: the versions it reads from
// the terminal, the verdict per row, and that a check changes nothing on the
// terminal.
#include <array>

#include "e2e_fixture.h"
#include "engine/download_manager.h"
#include "engine/one_click_check.h"

namespace zel::test::e2e {
namespace {

constexpr int kWaiting = 155;
constexpr int kMismatch = 153;
constexpr int kNotFound = 158;
constexpr int kNoRouterDetected = 137;
// Stands for a simulator configuration that starts terminal 0 in its downloader.
constexpr const char* kDownloaderConfig = "DOWNLOADER_CONFIG";

struct CheckCase {
  const char* name;
  std::vector<std::string> simArgs;
  const char* routerPackage;    // version text; nullptr: no router package
  const char* wirelessPackage;  // version text; nullptr: no wireless package
  std::uint32_t allowWord;
  bool allowed;
  std::array<int, 2> status;
  std::array<const char*, 2> current;  // what the check read from the terminal
  const char* previousWireless = "";
  int connections = -1;  // TCP connections the terminal takes; -1: one when there is a wireless package
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class OneClickCheck : public E2eTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(OneClickCheck, ReadsTheTerminalAndJudgesEachRow) {
  const CheckCase& c = GetParam();
  SetTimeoutScale("0.1");  // a silent module's AT query waits out its time-outs
  if (c.routerPackage != nullptr) LoadRouterPackage(c.routerPackage);
  if (c.wirelessPackage != nullptr) LoadWirelessPackage(c.wirelessPackage);
  std::vector<std::string> args = c.simArgs;
  for (std::string& arg : args) {
    if (arg != kDownloaderConfig) continue;
    arg = m_dir.File("terminals.json");
    ASSERT_TRUE(WriteFileBytes(arg, R"({"terminals": [{"index": 0, "mode": "downloader"}]})"));
  }
  StartSim(args);
  CheckOptions options;
  options.packagesLoaded = true;
  options.allowWord = c.allowWord;

  const CheckOutcome outcome = RunOneClickCheck(m_engine, options, c.previousWireless);
  StopSim();

  EXPECT_EQ(outcome.messageId, 0);
  EXPECT_EQ(outcome.allowed, c.allowed);
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(outcome.rows[row].statusId, c.status[row]);
    EXPECT_EQ(outcome.rows[row].currentVersion, c.current[row]);
    EXPECT_EQ(outcome.rows[row].loaded, c.status[row] != kNotFound);
  }
  ASSERT_EQ(m_engine.GetPositionCount(), 1);
  EXPECT_EQ(m_engine.GetPosition(0).MacText(), Terminal(0)["mac"]);

  // A check only looks: one connection for the wireless version when there is
  // a wireless package, nothing written, nothing moved.
  const nlohmann::json& terminal = Terminal(0);
  EXPECT_EQ(terminal["tcp_connections"], c.connections >= 0 ? c.connections : (c.wirelessPackage != nullptr ? 1 : 0));
  EXPECT_TRUE(UpgradeTrail(m_sim, 0).empty());
  EXPECT_EQ(terminal["address_changes"], 0);
  EXPECT_EQ(terminal["dloader_switches"], 0);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, OneClickCheck,
    ::testing::Values(
        CheckCase{"Match", {}, kSimRouterVersion, kSimWirelessVersion, 0, true, {kWaiting, kWaiting},
                  {kSimRouterVersion, kSimWirelessVersion}},
        CheckCase{"SecondNumberDiffers", {}, "21.261.00.00.000", kSimWirelessVersion, 0, false,
                  {kMismatch, kWaiting}, {kSimRouterVersion, kSimWirelessVersion}},
        CheckCase{"SecondNumberDiffersAllowed", {}, "21.261.00.00.000", kSimWirelessVersion, 1, true,
                  {kMismatch, kWaiting}, {kSimRouterVersion, kSimWirelessVersion}},
        // The terminal reports 0 as its third number: any third number matches.
        CheckCase{"CurrentThirdNumberZero", {}, "21.260.07.00.000", nullptr, 0, true, {kWaiting, kNotFound},
                  {kSimRouterVersion, ""}},
        CheckCase{"CurrentThirdNumberDiffers", {"--router-version", "21.260.05.00.000"}, "21.260.07.00.000",
                  nullptr, 0, false, {kMismatch, kNotFound}, {"21.260.05.00.000", ""}},
        CheckCase{"PackageWithoutVersion", {"--wireless-version", "12.001.00.00.00"}, "", "", 0, true,
                  {kWaiting, kWaiting}, {kSimRouterVersion, "12.001.00.00.00"}},
        // A module in its downloader answers no AT command: the terminal was
        // reached, so the version is empty (not the previous check's) and the
        // row cannot be judged.
        CheckCase{"WirelessModuleSilent",
                  {"--config", kDownloaderConfig},
                  kSimRouterVersion,
                  "99.999.99.99.99",
                  0,
                  true,
                  {kWaiting, kWaiting},
                  {kSimRouterVersion, ""},
                  "11.0.0.0"},
        // The terminal takes no connection: the wireless row keeps the previous
        // check's version and is judged by it (third numbers 99 and 13 differ).
        CheckCase{"WirelessUnreachableKeepsThePreviousVersion",
                  {"--fault", "refuse:0"},
                  kSimRouterVersion,
                  kSimWirelessVersion,
                  0,
                  false,
                  {kWaiting, kMismatch},
                  {kSimRouterVersion, "11.608.99.00.00"},
                  "11.608.99.00.00",
                  0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

using OneClickCheckNoTerminal = E2eTest;

// No search is answered: after its six searches the check stops with 137 and
// the positions of the previous check stay as they were.
TEST_F(OneClickCheckNoTerminal, StopsWithNoRouterDetected) {
  SetTimeoutScale("0.05");
  LoadRouterPackage();
  StartSim({"--fault", "udp-drop:0:1"});
  TerminalIdentity previous;
  previous.ip = {127, 77, 1, 9};
  m_engine.SetPositions({previous});
  CheckOptions options;
  options.packagesLoaded = true;

  const CheckOutcome outcome = RunOneClickCheck(m_engine, options);
  StopSim();

  EXPECT_EQ(outcome.messageId, kNoRouterDetected);
  EXPECT_FALSE(outcome.allowed);
  EXPECT_EQ(m_engine.Positions(), std::vector<TerminalIdentity>{previous});
  EXPECT_EQ(m_sim.Events("fault", 0).size(), 6u) << "three searches on each broadcast address";
  EXPECT_EQ(Terminal(0)["tcp_connections"], 0);
}

}  // namespace
}  // namespace zel::test::e2e
