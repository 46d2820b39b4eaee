/*
 * Records the length and CRC-16 of each unit in the packages a run should deliver, then checks
 * each terminal's recorded units against them when its report entry is built. Load comes before
 * Annotate. An empty path leaves that module unloaded, so Annotate adds nothing for it. Router
 * records are matched on length and CRC alone; wireless records are also matched on unit type and
 * declared length.
 */
#include "package_expectation.h"

#include <algorithm>

#include "platform/crc16.h"
#include "package/firmware_package.h"

namespace zel::termsim {

namespace {

// A router unit carries no type on the wire: its length and CRC say which it is.
template <typename Record, typename Same>
void MarkUnits(const std::vector<Record>& records, nlohmann::json& list, Same same) {
  // Records and report entries are paired by index. If either list is longer, its extra entries
  // get no mark.
  for (std::size_t i = 0; i < records.size() && i < list.size(); ++i) list[i]["matches_package"] = same(records[i]);
}

// The last `expected.size()` records are the expected units in order.
template <typename Record, typename Unit, typename Same>
bool Received(const std::vector<Record>& records, const std::vector<Unit>& expected, Same sameAs) {
  // Fewer records than expected units can never be a full delivery. Earlier records are ignored:
  // with 5 records and 3 units, records 2, 3 and 4 are compared.
  if (records.size() < expected.size()) return false;
  const std::size_t first = records.size() - expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!sameAs(records[first + i], expected[i])) return false;
  }
  return true;
}

}  // namespace

bool CPackageExpectation::LoadOne(const std::string& path, int kind, Expected& into, std::string& error) {
  // Reset first, so a skipped or failed load leaves loaded false and keeps no units from an
  // earlier call.
  into = Expected{};
  if (path.empty()) return true;
  CFirmwarePackage package;
  package.SetPath(path);
  if (!package.Parse()) {
    error = path + ": " + package.LastError();
    return false;
  }
  if (package.GetKind() != kind) {
    error = path + ": a " + PackageKindName(package.GetKind()) + " package, not a " + PackageKindName(kind) + " one";
    return false;
  }
  for (int i = 0; i < package.GetUnitCount(); ++i) {
    const std::span<const std::uint8_t> data = package.GetUnitData(i);
    into.units.push_back(ExpectedUnit{package.GetUnit(i).UnitType, package.GetUnit(i).DataLength,
                                      Crc16(data.data(), data.size())});
  }
  into.loaded = true;
  return true;
}

bool CPackageExpectation::Load(const std::string& routerPath, const std::string& wirelessPath, std::string& error) {
  return LoadOne(routerPath, PACKAGE_ROUTER, m_router, error) &&
         LoadOne(wirelessPath, PACKAGE_WIRELESS, m_wireless, error);
}

void CPackageExpectation::Annotate(const CSimTerminal& terminal, nlohmann::json& entry) const {
  // A record counts only if it is intact and fully received, that is, its received byte count
  // equals the unit's length.
  const auto sameRouter = [](const RouterUnitRecord& r, const ExpectedUnit& u) {
    return r.intact && r.received == u.length && r.crc16 == u.crc16;
  };
  const auto sameWireless = [](const WirelessUnitRecord& r, const ExpectedUnit& u) {
    return r.intact && r.unitType == u.type && r.dataLength == u.length && r.received == u.length &&
           r.crc16 == u.crc16;
  };
  nlohmann::json received = nlohmann::json::object();
  if (m_router.loaded) {
    // matches_package only asks whether a record equals some unit of the package, in any position.
    // The ordered, complete check is package_received.
    MarkUnits(terminal.routerUnits, entry["router_units"], [&](const RouterUnitRecord& r) {
      return std::any_of(m_router.units.begin(), m_router.units.end(),
                         [&](const ExpectedUnit& u) { return sameRouter(r, u); });
    });
    received["router"] = Received(terminal.routerUnits, m_router.units, sameRouter);
  }
  if (m_wireless.loaded) {
    MarkUnits(terminal.wirelessUnits, entry["wireless_units"], [&](const WirelessUnitRecord& r) {
      return std::any_of(m_wireless.units.begin(), m_wireless.units.end(),
                         [&](const ExpectedUnit& u) { return sameWireless(r, u); });
    });
    received["wireless"] = Received(terminal.wirelessUnits, m_wireless.units, sameWireless);
  }
  if (!received.empty()) entry["package_received"] = received;
}

}  // namespace zel::termsim
