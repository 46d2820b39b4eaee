/*
 * Gives the end-to-end tests a display that records what the engine shows, layouts for the test
 * router and wireless packages, and checks of what the simulator says each terminal received.
 * CRecordingDisplay stores every call under a mutex, and its query helpers filter a copied
 * snapshot. The package specs feed WritePackage and LoadPackage, and the Expect helpers later
 * compare the engine's loaded packages with the simulator's per-terminal records. E2eTest::SetUp
 * fixes the log and temp directories and both time scales before any test starts the simulator.
 * The discovery helpers run under SetupTimeouts, which swaps in the fixture's own time-out scale
 * and puts the test's back afterwards.
 */
#include "e2e_fixture.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/discovery.h"
#include "engine/upgrade_sequence.h"
#include "platform/crc16.h"
#include "platform/clock.h"

namespace zel::test::e2e {

// --- Display -----------------------------------------------------------------------

void CRecordingDisplay::Add(DisplayCall call) {
  // Position threads call the Show methods at the same time, so every append is serialised.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(std::move(call));
}

void CRecordingDisplay::ShowStatus(int position, Module module, const std::string& text, Colour colour) {
  Add({DisplayCall::kStatus, position, module, text, colour, 0});
}

void CRecordingDisplay::ShowPercent(int position, Module module, int percent) {
  Add({DisplayCall::kPercent, position, module, {}, Colour::kRunning, percent});
}

void CRecordingDisplay::ShowPercentText(int position, Module module, const std::string& text) {
  Add({DisplayCall::kPercentText, position, module, text, Colour::kRunning, 0});
}

void CRecordingDisplay::ShowMobileSn(int position, const std::string& text) {
  Add({DisplayCall::kMobileSn, position, Module::kNone, text, Colour::kRunning, 0});
}

std::vector<DisplayCall> CRecordingDisplay::Calls() const {
  // A copy is returned under the lock, so the query helpers walk a stable snapshot while threads
  // keep adding.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<std::string> CRecordingDisplay::Statuses(int position, Module module) const {
  std::vector<std::string> out;
  for (const DisplayCall& c : Calls()) {
    if (c.kind == DisplayCall::kStatus && c.position == position && c.module == module) out.push_back(c.text);
  }
  return out;
}

std::vector<int> CRecordingDisplay::Percents(int position, Module module) const {
  std::vector<int> out;
  for (const DisplayCall& c : Calls()) {
    if (c.kind == DisplayCall::kPercent && c.position == position && c.module == module) out.push_back(c.percent);
  }
  return out;
}

DisplayCall CRecordingDisplay::LastStatus(int position, Module module) const {
  DisplayCall last;
  // Kind kPercent marks "no status found", because a real match always has kind kStatus; the text
  // stays empty in that case.
  last.kind = DisplayCall::kPercent;
  for (const DisplayCall& c : Calls()) {
    if (c.kind == DisplayCall::kStatus && c.position == position && c.module == module) last = c;
  }
  return last;
}

std::vector<std::string> CRecordingDisplay::MobileSns(int position) const {
  std::vector<std::string> out;
  for (const DisplayCall& c : Calls()) {
    if (c.kind == DisplayCall::kMobileSn && c.position == position) out.push_back(c.text);
  }
  return out;
}

// --- Packages and what the terminal received ----------------------------------------

namespace {

PackageSpec SpecOf(std::uint32_t magic, std::uint32_t firstType, std::uint64_t seed, const std::string& version,
                   std::initializer_list<std::uint32_t> lengths) {
  PackageSpec layout;
  layout.versionText = version;
  layout.seed = seed;
  for (std::uint32_t length : lengths) {
    UnitSpec unit;
    unit.magic = magic;
    // The type is taken before the push, so unit i gets firstType + i: the router units become
    // 0x200 and 0x201.
    unit.type = firstType + static_cast<std::uint32_t>(layout.units.size());
    unit.dataLength = length;
    unit.blockSize = 4096;
    layout.units.push_back(unit);
  }
  return layout;
}

}  // namespace

PackageSpec RouterPackageSpec(const std::string& version) {
  return SpecOf(UNIT_MAGIC_ROUTER, 0x200, 11, version, {29201u, 14600u});
}

PackageSpec WirelessPackageSpec(const std::string& version) {
  return SpecOf(UNIT_MAGIC_WIRELESS, 0x100, 22, version, {4097u, 8192u, 1000u});
}

std::string WritePackage(const PackageSpec& layout, const std::string& path) {
  std::string error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
  // void; the path is returned even when the build failed.
  EXPECT_TRUE(BuildPackageFile(layout, path, &error)) << error;
  return path;
}

std::uint16_t UnitCrc(const CFirmwarePackage& package, int index) {
  const std::span<const std::uint8_t> data = package.GetUnitData(index);
  return Crc16(data.data(), data.size());
}

std::uint32_t HexValue(const nlohmann::json& text) {
  // A field that is not a string gives 0xFFFFFFFF, so the comparison fails instead of throwing.
  // Base 16 accepts the "0x" prefix, so "0x100" gives 256.
  if (!text.is_string()) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(std::stoul(text.get<std::string>(), nullptr, 16));
}

void ExpectRouterImagesReceived(const nlohmann::json& terminal, const CFirmwarePackage& package) {
  ASSERT_TRUE(terminal.is_object());
  const nlohmann::json& units = terminal["router_units"];
  // Checking the count first, with ASSERT, keeps the loop below from indexing past the reported
  // units.
  ASSERT_EQ(units.size(), static_cast<std::size_t>(package.GetUnitCount())) << units.dump();
  for (int i = 0; i < package.GetUnitCount(); ++i) {
    const nlohmann::json& unit = units[static_cast<std::size_t>(i)];
    SCOPED_TRACE("router unit " + std::to_string(i) + ": " + unit.dump());
    EXPECT_EQ(unit["announced"].get<std::uint32_t>(), package.GetUnit(i).DataLength);
    EXPECT_EQ(unit["received"].get<std::uint32_t>(), package.GetUnit(i).DataLength);
    EXPECT_EQ(HexValue(unit["crc16"]), UnitCrc(package, i));
    EXPECT_TRUE(unit["intact"].get<bool>());
    EXPECT_EQ(unit["result"], "4");
  }
}

void ExpectWirelessUnitsReceived(const nlohmann::json& terminal, const CFirmwarePackage& package) {
  ASSERT_TRUE(terminal.is_object());
  const nlohmann::json& units = terminal["wireless_units"];
  ASSERT_EQ(units.size(), static_cast<std::size_t>(package.GetUnitCount())) << units.dump();
  for (int i = 0; i < package.GetUnitCount(); ++i) {
    const nlohmann::json& unit = units[static_cast<std::size_t>(i)];
    const PackageUnit& header = package.GetUnit(i);
    SCOPED_TRACE("wireless unit " + std::to_string(i) + ": " + unit.dump());
    EXPECT_EQ(HexValue(unit["type"]), header.UnitType);
    EXPECT_EQ(unit["length"].get<std::uint32_t>(), header.DataLength);
    EXPECT_EQ(unit["received"].get<std::uint32_t>(), header.DataLength);
    // Blocks of 4096 are counted by rounding up: 4097 gives 2, 8192 gives 2 and 1000 gives 1.
    EXPECT_EQ(unit["blocks"].get<std::uint32_t>(), (header.DataLength + 4095) / 4096);
    EXPECT_EQ(HexValue(unit["crc16"]), UnitCrc(package, i));
    EXPECT_TRUE(unit["announced"].get<bool>());
    EXPECT_TRUE(unit["ended"].get<bool>());
    EXPECT_TRUE(unit["intact"].get<bool>());
  }
}

std::vector<std::string> UpgradeTrail(const CTermSimHarness& sim, int terminal) {
  // Only these kinds form the trail; every other event kind is skipped.
  static const std::set<std::string> kMarks = {"router_unit",  "nvram_erase",   "nv_backup",
                                                "dloader_switch", "dload_packet", "wireless_unit",
                                                "wireless_reset", "address_restore"};
  std::vector<std::string> trail;
  const nlohmann::json& report = sim.Report();
  // A report that is not an object yields an empty trail rather than an error.
  if (!report.is_object()) return trail;
  for (const nlohmann::json& e : report["events"]) {
    // Events without a terminal field default to -1 and so never match.
    if (e.value("terminal", -1) != terminal) continue;
    const std::string kind = e.value("kind", "");
    if (kMarks.count(kind) != 0) trail.push_back(kind);
  }
  return trail;
}

std::vector<std::string> FullTrail(bool restoresAddress) {
  // Two router units and three wireless units, matching the unit counts of RouterPackageSpec and
  // WirelessPackageSpec.
  std::vector<std::string> trail = {"router_unit",    "router_unit",   "nvram_erase",   "nv_backup",
                                    "dloader_switch", "dload_packet",  "wireless_unit", "wireless_unit",
                                    "wireless_unit",  "wireless_reset"};
  if (restoresAddress) trail.push_back("address_restore");
  return trail;
}

// --- Fixture -------------------------------------------------------------------------

void E2eTest::SetUp() {
  m_env.Set("ZEL_LOG_DIR", m_dir.File("logs"));
  // OneClickLog reads ZelUpgradeLog.txt from the root of m_dir for this reason.
  m_env.Set("TMPDIR", m_dir.Path());  // the one-click log goes there
  SetTimeoutScale(kTimeoutScale);
  m_sim.SetTimeScale(kPauseScale);
}

void E2eTest::SetTimeoutScale(const std::string& scale) {
  // The current scale is kept so that SetupTimeouts can restore it.
  m_strTimeoutScale = scale;
  m_env.Set("ZEL_TIMEOUT_SCALE", scale);
  ReloadTimeScale();
}

// Discovery is a run's set-up, not the failure a test provokes: it keeps the
// fixture's generous reply windows even where a test shortens the time-outs it
// waits out, so a slow (sanitizer, loaded) machine still finds its terminals.
E2eTest::SetupTimeouts::SetupTimeouts(E2eTest& test) : m_test(test), m_strSaved(test.m_strTimeoutScale) {
  // The member initialiser has already saved the test's scale before it is overridden here.
  m_test.SetTimeoutScale(kTimeoutScale);
}

// The destructor also runs when an ASSERT returns early from the enclosing helper, so the test's
// scale is always put back.
E2eTest::SetupTimeouts::~SetupTimeouts() { m_test.SetTimeoutScale(m_strSaved); }

void E2eTest::StartSim(const std::vector<std::string>& args) {
  // "--quiet" always comes first, ahead of the test's own arguments.
  std::vector<std::string> all = {"--quiet"};
  all.insert(all.end(), args.begin(), args.end());
  ASSERT_TRUE(m_sim.Start(all)) << m_sim.Error();
}

void E2eTest::StopSim() {
  ASSERT_TRUE(m_sim.Stop()) << m_sim.Error();
}

void E2eTest::LoadPackage(const PackageSpec& layout, const std::string& name) {
  const std::string path = WritePackage(layout, m_dir.File(name));
  int kind = PACKAGE_NONE;
  // The kind written back by the load is not checked; only success matters here.
  ASSERT_TRUE(m_engine.LoadPackageFile(path, kind)) << m_engine.LastLoadError();
}

void E2eTest::LoadRouterPackage(const std::string& version) { LoadPackage(RouterPackageSpec(version), "router.bin"); }

void E2eTest::LoadWirelessPackage(const std::string& version) {
  LoadPackage(WirelessPackageSpec(version), "wireless.bin");
}

void E2eTest::DiscoverOnGateway() {
  SetupTimeouts generous(*this);
  std::vector<std::string> notes;
  ASSERT_TRUE(DiscoverAll(m_engine, kSimRouterIp, &notes));
  // The message is only built when the assertion fails, and by then notes holds at least one
  // entry.
  ASSERT_TRUE(notes.empty()) << notes.front();
}

void E2eTest::DiscoverOne() {
  SetupTimeouts generous(*this);
  std::string version;
  ASSERT_TRUE(DiscoverRouter(m_engine, version));
}

RunOptions E2eTest::Options(const CustomizedInfoSetting& settings) {
  RunOptions options;
  // The run keeps a pointer to the fixture's display, so the fixture must outlive the run.
  options.display = &m_display;
  options.mode = m_mode;
  options.settings = settings;
  return options;
}

int E2eTest::RunPosition(int index, const CustomizedInfoSetting& settings) {
  // The namespace qualifier reaches the engine's free function rather than this member of the same
  // name.
  return zel::RunPosition(m_engine, index, Options(settings));
}

const CFirmwarePackage& E2eTest::RouterPackage() const { return m_engine.Package(PACKAGE_ROUTER); }

const CFirmwarePackage& E2eTest::WirelessPackage() const { return m_engine.Package(PACKAGE_WIRELESS); }

std::string E2eTest::PositionLog(int index) const {
  std::error_code error;
  // Log files are numbered from 1: index 0 reads Pos1.txt.
  const std::string name = "Pos" + std::to_string(index + 1) + ".txt";
  std::string text;
  // The error_code overload makes a missing logs directory give an empty result. Matching files in
  // every subdirectory are concatenated.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.File("logs"), error)) {
    if (entry.is_regular_file() && entry.path().filename() == name) text += ReadFileBytes(entry.path().string());
  }
  return text;
}

std::string E2eTest::OneClickLog() const { return ReadFileBytes(m_dir.File("ZelUpgradeLog.txt")); }

}  // namespace zel::test::e2e
