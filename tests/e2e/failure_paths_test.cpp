// Every way a position run can fail, each provoked by the simulator's fault
// injection: the run's result identifier, the row that shows it, and what the
// terminal received up to the failure. The first failure ends the module steps:
// no later step may reach the terminal, and a failed run keeps its station
// address (the default address is given back only after full success).
#include "e2e_fixture.h"
#include "engine/download_manager.h"
#include "engine/position_task.h"
#include "text/string_table.h"

namespace zel::test::e2e {
namespace {

struct RunView {
  const nlohmann::json& terminal;
  const CFirmwarePackage& router;
  const CFirmwarePackage& wireless;
  const std::string& log;
};

struct FailureCase {
  const char* name;
  std::vector<std::string> simArgs;
  bool router;
  bool wireless;
  int result;
  Module row;  // the module row that reports the failure besides the terminal's own
  std::vector<std::string> trail;
  void (*extra)(const RunView&) = nullptr;
  const char* timeoutScale = "0.1";
  const char* pauseScale = kPauseScale;
  bool oneClick = false;  // one-click mode: the terminal is found, never moved
};

const std::vector<std::string> kRouterDone = {"router_unit", "router_unit", "nvram_erase"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailurePath : public E2eTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailurePath, EndsWithItsResultAndStopsTheRemainingSteps) {
  const FailureCase& c = GetParam();
  SetTimeoutScale(c.timeoutScale);
  m_sim.SetTimeScale(c.pauseScale);
  if (c.router) LoadRouterPackage();
  if (c.wireless) LoadWirelessPackage();
  StartSim(c.simArgs);
  m_mode = c.oneClick ? RunMode::kOneClick : RunMode::kMultiPosition;
  if (c.oneClick) {
    DiscoverOne();
  } else {
    DiscoverOnGateway();
  }

  EXPECT_EQ(RunPosition(0), c.result);
  StopSim();

  const nlohmann::json& terminal = Terminal(0);
  EXPECT_EQ(UpgradeTrail(m_sim, 0), c.trail);
  if (c.oneClick) {
    EXPECT_EQ(terminal["address_changes"], 0);
  } else if (c.result != RESULT_RESTORE_IP_FAILED) {
    EXPECT_EQ(terminal["address"], "127.77.1.201") << "no address restore after a failure";
  }
  const DisplayCall final = m_display.LastStatus(0, Module::kNone);
  EXPECT_EQ(final.text, LoadText(c.result));
  EXPECT_EQ(final.colour, Colour::kFailure);
  if (c.row != Module::kNone) {
    EXPECT_EQ(m_display.LastStatus(0, c.row).text, LoadText(c.result));
    EXPECT_EQ(m_display.LastStatus(0, c.row).colour, Colour::kFailure);
  }
  if (c.extra != nullptr) {
    const std::string log = PositionLog(0);
    c.extra(RunView{terminal, RouterPackage(), WirelessPackage(), log});
  }
}

// The terminal holds no trace of a router unit.
void NoRouterUnit(const RunView& v) { EXPECT_TRUE(v.terminal["router_units"].empty()) << v.terminal.dump(); }

INSTANTIATE_TEST_SUITE_P(
    E2e, FailurePath,
    ::testing::Values(
        FailureCase{"ConnectRefused_119", {"--fault", "refuse:0"}, true, true, RESULT_CONNECT_FAILED,
                    Module::kNone, {},
                    [](const RunView& v) { EXPECT_EQ(v.terminal["tcp_connections"], 0); }},
        // The connection is reset within the first AT command and no new one is
        // taken: the begin packet of the router image cannot be written. (A
        // reset before the first byte may already fail the connect: 119.)
        FailureCase{"RouterBeginPacket_120", {"--fault", "reset:0:3", "--fault", "refuse:0:1"}, true, true,
                    RESULT_BEGIN_PACKET_FAILED, Module::kRouter, {}, NoRouterUnit},
        // The same for the wireless module's "DLOAD Pkt"; its AT version query
        // got no answer, so the NV backup was skipped as for a module already in
        // its downloader, yet the switch was still asked for.
        FailureCase{"WirelessBeginPacket_120", {"--fault", "reset:0:3", "--fault", "refuse:0:1"}, false, true,
                    RESULT_BEGIN_PACKET_FAILED, Module::kWireless, {"dloader_switch"},
                    [](const RunView& v) {
                      EXPECT_TRUE(v.terminal["wireless_units"].empty());
                      EXPECT_NE(v.log.find("Have Entered Downloader Mode"), std::string::npos) << v.log;
                    }},
        // The connection is reset inside the first begin packet (after the 6 bytes
        // of "AT^SN\r"); the image's first block then meets the broken link. The
        // pause after a begin packet gives the reset time to arrive.
        FailureCase{"RouterImageWrite_121", {"--fault", "reset:0:20"}, true, true,
                    RESULT_ROUTER_TRANSFER_FAILED, Module::kRouter, {}, NoRouterUnit, "0.1", "0.05"},
        FailureCase{"RouterResultFail_122", {"--fault", "result:0:1"}, true, true, RESULT_ROUTER_RESULT_FAILED,
                    Module::kRouter, {"router_unit"},
                    [](const RunView& v) {
                      ASSERT_EQ(v.terminal["router_units"].size(), 1u) << "no second begin packet";
                      EXPECT_TRUE(v.terminal["router_units"][0]["intact"].get<bool>());
                      EXPECT_EQ(v.terminal["router_units"][0]["result"], "1");
                      EXPECT_NE(v.log.find("Result = 1"), std::string::npos) << v.log;
                    }},
        FailureCase{"RouterResultTimeout_123", {"--fault", "result:0:none"}, true, true,
                    RESULT_ROUTER_RESULT_TIMEOUT, Module::kRouter, {"router_unit"},
                    [](const RunView& v) {
                      ASSERT_EQ(v.terminal["router_units"].size(), 1u);
                      EXPECT_EQ(v.terminal["router_units"][0]["result"], "none");
                    },
                    "0.03"},
        FailureCase{"NvBackup_125", {"--fault", "nvbackup-fail:0"}, true, true, RESULT_NV_BACKUP_FAILED,
                    Module::kWireless, kRouterDone,
                    [](const RunView& v) {
                      ExpectRouterImagesReceived(v.terminal, v.router);
                      EXPECT_EQ(v.terminal["dloader_switches"], 0);
                      EXPECT_EQ(v.terminal["wireless_mode"], "normal");
                    }},
        FailureCase{"DownloaderNak_129", {"--fault", "nak:0"}, true, true, RESULT_DOWNLOAD_FAILED, Module::kWireless,
                    Join(kRouterDone, {"nv_backup", "dloader_switch", "dload_packet"}),
                    [](const RunView& v) {
                      EXPECT_TRUE(v.terminal["wireless_units"].empty());
                      EXPECT_NE(v.log.find("Unit1: Download Init Fail"), std::string::npos) << v.log;
                    }},
        // The link breaks in the middle of the second wireless unit and cannot be
        // made again: the first unit stays written, the second is left
        // incomplete, no reset follows. (A link that can be made again is
        // resumed with the same block: the module keeps its open unit.)
        FailureCase{"WirelessLinkLostInSecondUnit_129", {"--fault", "reset:0:8000", "--fault", "refuse:0:1"}, false,
                    true,
                    RESULT_DOWNLOAD_FAILED, Module::kWireless,
                    {"nv_backup", "dloader_switch", "dload_packet", "wireless_unit"},
                    [](const RunView& v) {
                      const nlohmann::json& units = v.terminal["wireless_units"];
                      ASSERT_EQ(units.size(), 2u) << units.dump();
                      EXPECT_TRUE(units[0]["intact"].get<bool>());
                      EXPECT_EQ(HexValue(units[0]["crc16"]), UnitCrc(v.wireless, 0));
                      EXPECT_EQ(HexValue(units[1]["type"]), v.wireless.GetUnit(1).UnitType);
                      EXPECT_FALSE(units[1]["intact"].get<bool>());
                      EXPECT_LT(units[1]["received"].get<std::uint32_t>(), v.wireless.GetUnit(1).DataLength);
                      EXPECT_EQ(v.terminal["wireless_resets"], 0);
                    }},
        FailureCase{"WirelessReset_130", {"--fault", "reset-fail:0"}, true, true, RESULT_REBOOT_FAILED,
                    Module::kWireless,
                    Join(kRouterDone, {"nv_backup", "dloader_switch", "dload_packet", "wireless_unit", "wireless_unit",
                                       "wireless_unit"}),
                    [](const RunView& v) {
                      ExpectWirelessUnitsReceived(v.terminal, v.wireless);
                      EXPECT_EQ(v.terminal["wireless_resets"], 0);
                    }},
        // Every erase request reaches the router (and is carried out); only the
        // echo is lost, three times.
        FailureCase{"NvramErase_133", {"--fault", "udp-drop:0:6"}, true, true, RESULT_NVRAM_ERASE_FAILED,
                    Module::kNone, {"router_unit", "router_unit", "nvram_erase", "nvram_erase", "nvram_erase"},
                    [](const RunView& v) {
                      ExpectRouterImagesReceived(v.terminal, v.router);
                      EXPECT_EQ(v.terminal["dloader_switches"], 0);
                      EXPECT_EQ(v.terminal["nv_backups"], 0);
                    },
                    "0.03"},
        FailureCase{"DloaderSwitch_250", {"--fault", "udp-drop:0:31"}, true, true, RESULT_SWITCH_DLOADER_FAILED,
                    Module::kWireless,
                    Join(kRouterDone, {"nv_backup", "dloader_switch", "dloader_switch", "dloader_switch"}),
                    [](const RunView& v) { EXPECT_TRUE(v.terminal["wireless_units"].empty()); }},
        FailureCase{"DloaderNeverReported_251", {"--fault", "switch-stuck:0"}, true, true,
                    RESULT_CHECK_DLOADER_FAILED, Module::kWireless, Join(kRouterDone, {"nv_backup"}),
                    [](const RunView& v) {
                      EXPECT_EQ(v.terminal["dloader_switches"], 1);
                      EXPECT_EQ(v.terminal["wireless_mode"], "normal");
                      EXPECT_TRUE(v.terminal["wireless_units"].empty());
                      EXPECT_NE(v.log.find("Get wireless mode status[0]"), std::string::npos) << v.log;
                    }},
        FailureCase{"ModeQueryUnanswered_251", {"--fault", "udp-drop:0:32"}, true, true,
                    RESULT_CHECK_DLOADER_FAILED, Module::kWireless,
                    Join(kRouterDone, {"nv_backup", "dloader_switch"}),
                    [](const RunView& v) {
                      EXPECT_TRUE(v.terminal["wireless_units"].empty());
                      EXPECT_NE(v.log.find("Get wireless mode result[-1]"), std::string::npos) << v.log;
                    }},
        // Everything was written; the router takes its default address back but
        // its echo never comes, so the run fails although the address moved.
        FailureCase{"RestoreIp_115", {"--fault", "udp-drop:0:3"}, true, true, RESULT_RESTORE_IP_FAILED,
                    Module::kNone, FullTrail(true),
                    [](const RunView& v) {
                      ExpectRouterImagesReceived(v.terminal, v.router);
                      ExpectWirelessUnitsReceived(v.terminal, v.wireless);
                      EXPECT_EQ(v.terminal["address"], kSimRouterIp);
                    },
                    "0.03"},
        // One-click mode reports the same way: the terminal's report is made
        // (the window has no row for it) and the module row shows the failure.
        FailureCase{"OneClickConnectRefused_119", {"--fault", "refuse:0"}, true, true, RESULT_CONNECT_FAILED,
                    Module::kNone, {}, nullptr, "0.1", kPauseScale, true},
        FailureCase{"OneClickRouterResultFail_122", {"--fault", "result:0:1"}, true, true,
                    RESULT_ROUTER_RESULT_FAILED, Module::kRouter, {"router_unit"}, nullptr, "0.1", kPauseScale, true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test::e2e
