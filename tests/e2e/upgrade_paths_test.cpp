// Whole upgrade runs of one terminal against the simulator: which modules are
// upgraded follows from the packages loaded, and the terminal must have received
// exactly the package's bytes.
#include <algorithm>

#include "e2e_fixture.h"
#include "engine/download_manager.h"
#include "engine/position_task.h"
#include "text/string_table.h"

namespace zel::test::e2e {
namespace {

const std::string kSuccess = "Download successfully";

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

struct ModuleCase {
  const char* name;
  bool router;
  bool wireless;
  std::vector<std::string> trail;  // what the terminal saw, in order
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class ModuleSelection : public E2eTest, public ::testing::WithParamInterface<ModuleCase> {};

// Multi-position mode: discovery moves the terminal off the gateway's address,
// the run upgrades what the packages name and gives the default address back.
TEST_P(ModuleSelection, UpgradesExactlyTheLoadedModulesAndRestoresTheAddress) {
  const ModuleCase& c = GetParam();
  if (c.router) LoadRouterPackage();
  if (c.wireless) LoadWirelessPackage();
  StartSim();
  DiscoverOnGateway();
  ASSERT_EQ(m_engine.GetPosition(0).IpText(), "127.77.1.201");

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();

  const nlohmann::json& terminal = Terminal(0);
  EXPECT_EQ(UpgradeTrail(m_sim, 0), c.trail);
  EXPECT_EQ(terminal["tcp_connections"], 1);
  EXPECT_EQ(terminal["address"], kSimRouterIp) << "the default address is given back after success";
  if (c.router) {
    ExpectRouterImagesReceived(terminal, RouterPackage());
    EXPECT_EQ(terminal["nvram_erases"], 1);
  } else {
    EXPECT_TRUE(terminal["router_units"].empty());
    EXPECT_EQ(terminal["nvram_erases"], 0);
  }
  if (c.wireless) {
    ExpectWirelessUnitsReceived(terminal, WirelessPackage());
    EXPECT_EQ(terminal["nv_backups"], 1);
    EXPECT_EQ(terminal["wireless_resets"], 1);
  } else {
    EXPECT_TRUE(terminal["wireless_units"].empty());
    EXPECT_EQ(terminal["dloader_switches"], 0);
    EXPECT_EQ(terminal["nv_backups"], 0);
  }

  // What the operator saw.
  EXPECT_EQ(m_display.MobileSns(0), std::vector<std::string>{terminal["mobile_sn"].get<std::string>()});
  const DisplayCall final = m_display.LastStatus(0, Module::kNone);
  EXPECT_EQ(final.text, kSuccess);
  EXPECT_EQ(final.colour, Colour::kSuccess);
  const std::vector<std::string> terminalRow = m_display.Statuses(0, Module::kNone);
  EXPECT_TRUE(Contains(terminalRow, "Restore IP ..."));
  EXPECT_EQ(Contains(terminalRow, "Erasing the NVRAM of the router module"), c.router);

  const std::vector<std::string> routerRow = m_display.Statuses(0, Module::kRouter);
  if (c.router) {
    ASSERT_FALSE(routerRow.empty());
    EXPECT_EQ(routerRow.front(), "Downloading the Firmware of router module");
    EXPECT_TRUE(Contains(routerRow, "Waiting for the upgrade of the router module"));
    EXPECT_EQ(m_display.LastStatus(0, Module::kRouter).text, kSuccess);
    EXPECT_EQ(m_display.LastStatus(0, Module::kRouter).colour, Colour::kSuccess);
    const std::vector<int> percents = m_display.Percents(0, Module::kRouter);
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100) << "the router's result ends the wait at 100 %";
  } else {
    EXPECT_TRUE(routerRow.empty());
  }

  const std::vector<std::string> wirelessRow = m_display.Statuses(0, Module::kWireless);
  if (c.wireless) {
    for (const char* step : {"Backing up the NV", "Switching to the downloading mode",
                             "Downloading the Firmware of wireless module", "Reboot wireless module"}) {
      EXPECT_TRUE(Contains(wirelessRow, step)) << step;
    }
    EXPECT_EQ(m_display.LastStatus(0, Module::kWireless).text, kSuccess);
    const std::vector<int> percents = m_display.Percents(0, Module::kWireless);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 99) << "2 + the sent share of 98, never a full 100";
  } else {
    EXPECT_TRUE(wirelessRow.empty());
  }

  const std::string log = PositionLog(0);
  EXPECT_NE(log.find("Mobile SN: " + terminal["mobile_sn"].get<std::string>()), std::string::npos) << log;
  EXPECT_NE(log.find("Elapse Time: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ModuleSelection,
    ::testing::Values(
        ModuleCase{"Neither", false, false, {"address_restore"}},
        ModuleCase{"RouterOnly", true, false, {"router_unit", "router_unit", "nvram_erase", "address_restore"}},
        ModuleCase{"WirelessOnly",
                   false,
                   true,
                   {"nv_backup", "dloader_switch", "dload_packet", "wireless_unit", "wireless_unit", "wireless_unit",
                    "wireless_reset", "address_restore"}},
        ModuleCase{"Both", true, true, FullTrail(true)}),
    [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.name); });

using UpgradeRun = E2eTest;

// One-click mode: the one terminal keeps its address, the module rows carry the
// verdicts and the terminal's own success is not shown anywhere.
TEST_F(UpgradeRun, OneClickUpgradesBothModulesAndLeavesTheAddressAlone) {
  LoadRouterPackage();
  LoadWirelessPackage();
  StartSim();
  m_mode = RunMode::kOneClick;
  DiscoverOne();

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();

  const nlohmann::json& terminal = Terminal(0);
  EXPECT_EQ(UpgradeTrail(m_sim, 0), FullTrail(false));
  ExpectRouterImagesReceived(terminal, RouterPackage());
  ExpectWirelessUnitsReceived(terminal, WirelessPackage());
  EXPECT_EQ(terminal["address_changes"], 0);
  EXPECT_EQ(terminal["address"], kSimRouterIp);

  for (Module module : {Module::kRouter, Module::kWireless}) {
    EXPECT_EQ(m_display.LastStatus(0, module).text, kSuccess) << static_cast<int>(module);
    EXPECT_EQ(m_display.LastStatus(0, module).colour, Colour::kSuccess) << static_cast<int>(module);
  }
  EXPECT_FALSE(Contains(m_display.Statuses(0, Module::kNone), kSuccess));
  EXPECT_FALSE(Contains(m_display.Statuses(0, Module::kNone), "Restore IP ..."));
  const std::string log = OneClickLog();
  EXPECT_NE(log.find("Mac Address: " + terminal["mac"].get<std::string>()), std::string::npos) << log;
}

// The link to the terminal is reset in the middle of the second wireless unit.
// The module behind the router keeps its open unit, so the block is sent again
// on a new connection and the download completes intact.
TEST_F(UpgradeRun, WirelessDownloadGoesOnOverANewConnection) {
  LoadWirelessPackage();
  StartSim({"--fault", "reset:0:8000"});
  DiscoverOnGateway();

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();

  EXPECT_GE(Terminal(0)["tcp_connections"].get<int>(), 2);
  ExpectWirelessUnitsReceived(Terminal(0), WirelessPackage());
  EXPECT_EQ(Terminal(0)["wireless_resets"], 1);
}

// A terminal that takes no time at all: the router flashes and answers the
// moment its last image byte arrives (as the simulator does with its delays
// scaled to 0 for benchmarks). The answer may come before the engine starts
// waiting for it and must not be lost.
TEST_F(UpgradeRun, KeepsTheAnswerOfATerminalThatTakesNoTime) {
  LoadRouterPackage();
  LoadWirelessPackage();
  StartSim({"--flash-ms", "0", "--erase-ms", "0", "--switch-ms", "0", "--reboot-ms", "0", "--nvbackup-ms", "0"});
  DiscoverOnGateway();

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();

  EXPECT_EQ(UpgradeTrail(m_sim, 0), FullTrail(true));
  ExpectRouterImagesReceived(Terminal(0), RouterPackage());
  ExpectWirelessUnitsReceived(Terminal(0), WirelessPackage());
}

// The downloader's replies get lost now and then: each lost acknowledgement
// makes the engine send the same command or block again, which the module
// acknowledges without taking the data twice. The simulator's draws follow its
// seed, so the same replies are lost on every run.
TEST_F(UpgradeRun, ResendsWhatTheDownloaderDidNotAcknowledge) {
  SetTimeoutScale("0.05");  // each lost reply costs one read time-out
  LoadWirelessPackage();
  StartSim({"--fault", "lose:0:0.2", "--seed", "6"});
  DiscoverOnGateway();

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();

  ExpectWirelessUnitsReceived(Terminal(0), WirelessPackage());
  int duplicates = 0;
  for (const nlohmann::json& unit : Terminal(0)["wireless_units"]) duplicates += unit["duplicates"].get<int>();
  EXPECT_GT(duplicates, 0) << "a block's acknowledgement was lost and the block sent again";
  EXPECT_GE(m_sim.Events("fault", 0).size(), 2u);
  // A lost acknowledgement of the reset makes a second reset, which does no harm.
  EXPECT_GE(Terminal(0)["wireless_resets"].get<int>(), 1);
}

// A module left in its downloader (say by a download that broke off) answers
// no AT command: the serial number stays unknown, the NV backup is skipped,
// the switch is still asked for, and the download starts again from unit 1.
TEST_F(UpgradeRun, TakesUpAModuleLeftInItsDownloader) {
  SetTimeoutScale("0.1");  // the unanswered AT commands wait out their time-outs
  LoadWirelessPackage();
  const std::string config = m_dir.File("terminals.json");
  ASSERT_TRUE(WriteFileBytes(config, R"({"terminals": [{"index": 0, "mode": "downloader"}]})"));
  StartSim({"--config", config});
  DiscoverOnGateway();

  EXPECT_EQ(RunPosition(0), RESULT_SUCCESS);
  StopSim();

  EXPECT_EQ(UpgradeTrail(m_sim, 0),
            (std::vector<std::string>{"dloader_switch", "dload_packet", "wireless_unit", "wireless_unit",
                                      "wireless_unit", "wireless_reset", "address_restore"}));
  ExpectWirelessUnitsReceived(Terminal(0), WirelessPackage());
  EXPECT_TRUE(m_display.MobileSns(0).empty());
  const std::string log = PositionLog(0);
  EXPECT_NE(log.find("Fail to read mobile sn!"), std::string::npos) << log;
  EXPECT_NE(log.find("Have Entered Downloader Mode"), std::string::npos) << log;
  EXPECT_FALSE(Contains(m_display.Statuses(0, Module::kWireless), "Backing up the NV"));
}

// Production personalisation is not in this build: a run with DO_LT = 1 is
// refused before a single byte reaches the terminal.
TEST_F(UpgradeRun, ProductionModeIsRefusedWithoutTouchingTheTerminal) {
  LoadRouterPackage();
  LoadWirelessPackage();
  StartSim();
  DiscoverOnGateway();
  CustomizedInfoSetting settings;
  settings.DO_LT = 1;

  EXPECT_EQ(RunPosition(0, settings), RESULT_PRODUCTION_UNAVAILABLE);
  StopSim();

  const nlohmann::json& terminal = Terminal(0);
  EXPECT_TRUE(UpgradeTrail(m_sim, 0).empty());
  std::uint64_t bytesIn = 0;
  for (const std::string kind : {"tcp_close", "tcp_reset"}) {
    for (const nlohmann::json& e : m_sim.Events(kind, 0)) bytesIn += e.value("bytes_in", 0ull);
  }
  EXPECT_EQ(bytesIn, 0u) << "no AT command, packet or image may be sent";
  EXPECT_EQ(terminal["address"], "127.77.1.201") << "a refused run does not restore the address";
  EXPECT_TRUE(m_display.MobileSns(0).empty());
  const DisplayCall final = m_display.LastStatus(0, Module::kNone);
  EXPECT_EQ(final.text, LoadText(RESULT_PRODUCTION_UNAVAILABLE));
  EXPECT_EQ(final.colour, Colour::kFailure);
}

}  // namespace
}  // namespace zel::test::e2e
