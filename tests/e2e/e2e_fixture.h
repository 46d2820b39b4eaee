#pragma once
// End-to-end fixture: the upgrade engine of this process against zel-termsim on
// loopback. Each test starts its own simulator on an ephemeral port, loads
// packages built for it into the fixture's engine, runs the engine and then
// reads the simulator's report to see what the terminals really received.
//
// Time: protocol pauses are scaled hard down (ZEL_TIME_SCALE) so a run takes
// well under a second; time-outs are scaled less (ZEL_TIMEOUT_SCALE) so a busy
// two-core machine still gets its replies in time.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/display.h"
#include "engine/download_manager.h"
#include "engine/run_options.h"
#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "production/customized_info.h"
#include "support/temp_env.h"
#include "support/termsim_harness.h"

namespace zel::test::e2e {

inline constexpr const char* kPauseScale = "0.01";
inline constexpr const char* kTimeoutScale = "0.2";

// Versions the simulator reports unless told otherwise.
inline constexpr const char* kSimRouterVersion = "21.260.00.00.000";
inline constexpr const char* kSimWirelessVersion = "11.608.13.02.00";

// What the engine told the display, call by call (calls come from position threads).
struct DisplayCall {
  enum Kind { kStatus, kPercent, kPercentText, kMobileSn } kind = kStatus;
  int position = 0;
  Module module = Module::kNone;
  std::string text;
  Colour colour = Colour::kRunning;
  int percent = 0;
};

class CRecordingDisplay : public IDisplay {
 public:
  void ShowStatus(int position, Module module, const std::string& text, Colour colour) override;
  void ShowPercent(int position, Module module, int percent) override;
  void ShowPercentText(int position, Module module, const std::string& text) override;
  void ShowMobileSn(int position, const std::string& text) override;

  std::vector<DisplayCall> Calls() const;
  std::vector<std::string> Statuses(int position, Module module) const;
  std::vector<int> Percents(int position, Module module) const;
  // The last status call of the row; kind kPercent (never a status) when none.
  DisplayCall LastStatus(int position, Module module) const;
  std::vector<std::string> MobileSns(int position) const;

 private:
  void Add(DisplayCall call);
  mutable std::mutex m_mutex;
  std::vector<DisplayCall> m_calls;
};

// Router package: unit 1 of 2 blocks and 1 byte (29,201 B), unit 2 of exactly
// one block (14,600 B). Wireless package: units of 4,097 B (blocks of 4,096 and
// 1), 8,192 B and 1,000 B.
PackageSpec RouterPackageSpec(const std::string& version = kSimRouterVersion);
PackageSpec WirelessPackageSpec(const std::string& version = kSimWirelessVersion);

// Writes `layout` into `path` and returns the path (fails the test on an error).
std::string WritePackage(const PackageSpec& layout, const std::string& path);

// CRC-16/X-25 of unit `index`'s data, as the terminal computes it over what it received.
std::uint16_t UnitCrc(const CFirmwarePackage& package, int index);
// "0x1A2B" / "0x100" as the simulator reports numbers.
std::uint32_t HexValue(const nlohmann::json& text);

// The terminal's record shows every router unit of `package`, in order, fully
// received with the package's CRC, flashed with result 4.
void ExpectRouterImagesReceived(const nlohmann::json& terminal, const CFirmwarePackage& package);
// The terminal's record shows every wireless unit of `package`, in order, with
// the package's type, length and CRC, announced by a DLOAD packet and ended.
void ExpectWirelessUnitsReceived(const nlohmann::json& terminal, const CFirmwarePackage& package);

// The kinds of the terminal's events that mark what the upgrade did to it, in
// the order the terminal saw them: router_unit, nvram_erase, nv_backup,
// dloader_switch, dload_packet, wireless_unit, wireless_reset, address_restore.
std::vector<std::string> UpgradeTrail(const CTermSimHarness& sim, int terminal);

// The full trail of a run that upgraded both modules with the test packages.
std::vector<std::string> FullTrail(bool restoresAddress);

class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Scales time-outs (not pauses) for this test; call before StartSim.
  void SetTimeoutScale(const std::string& scale);
  // Restores the test's time-out scale after a set-up step run with the fixture's own.
  class SetupTimeouts {
   public:
    explicit SetupTimeouts(E2eTest& test);
    ~SetupTimeouts();

   private:
    E2eTest& m_test;
    std::string m_strSaved;
  };
  // Starts the simulator with `args` (fails the test when it does not start).
  void StartSim(const std::vector<std::string>& args = {});
  // Stops it and reads its report (fails the test otherwise).
  void StopSim();

  // Builds the test packages into the scratch directory and loads them into the
  // engine's slots.
  void LoadRouterPackage(const std::string& version = kSimRouterVersion);
  void LoadWirelessPackage(const std::string& version = kSimWirelessVersion);
  void LoadPackage(const PackageSpec& layout, const std::string& name);

  // Multi-position discovery on the simulator's subnet, gateway = the terminals'
  // default address: every terminal that shares it is moved to .201 and up.
  void DiscoverOnGateway();
  // One-click discovery of the one terminal.
  void DiscoverOne();

  // Runs position `index` on this thread, in m_mode, reporting to m_display.
  int RunPosition(int index, const CustomizedInfoSetting& settings = CustomizedInfoSetting{});
  // The options of a run: m_display, m_mode and `settings`.
  RunOptions Options(const CustomizedInfoSetting& settings = CustomizedInfoSetting{});

  const CFirmwarePackage& RouterPackage() const;
  const CFirmwarePackage& WirelessPackage() const;
  const nlohmann::json& Terminal(int index) const { return m_sim.TerminalReport(index); }
  // The engine's position log of position `index` (multi-position mode).
  std::string PositionLog(int index) const;
  // The one-click log.
  std::string OneClickLog() const;

  TempDir m_dir;
  ScopedEnv m_env;
  std::string m_strTimeoutScale;
  CRecordingDisplay m_display;
  // The engine under test, and the front end's mode its runs use.
  CDownloadManager m_engine;
  RunMode m_mode = RunMode::kMultiPosition;
  CTermSimHarness m_sim;
};

}  // namespace zel::test::e2e
