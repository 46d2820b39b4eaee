#include "store_report.h"

namespace zel::qarn {
namespace {

nlohmann::ordered_json Nullable(const SqlValue& value) { return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr); }

std::string Or(const SqlValue& value, const char* absent) { return value ? *value : std::string(absent); }

}  // namespace

nlohmann::ordered_json SnapshotJson(const StoreSnapshot& snapshot) {
  nlohmann::ordered_json units = nlohmann::ordered_json::array();
  for (const UnitSnapshot& unit : snapshot.units) {
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const UnitResult& result : unit.results) results.push_back({{"pass", result.pass}, {"at", result.at}});
    units.push_back({{"mobile_sn", unit.mobileSn},
                     {"board_sn", Nullable(unit.boardSn)},
                     {"imei", Nullable(unit.imei)},
                     {"mac", Nullable(unit.mac)},
                     {"items", unit.items},
                     {"results", results}});
  }
  return {{"units", units}, {"free_imeis", snapshot.freeImeis}, {"free_macs", snapshot.freeMacs}};
}

std::string SnapshotText(const std::string& storeDescription, const StoreSnapshot& snapshot) {
  std::string text = storeDescription + "\n";
  text += "IMEIs: " + std::to_string(snapshot.freeImeis) + " free, " + std::to_string(snapshot.takenImeis) +
          " handed out; MACs: " + std::to_string(snapshot.freeMacs) + " free, " + std::to_string(snapshot.takenMacs) +
          " handed out\n";
  text += std::to_string(snapshot.units.size()) + " unit(s)\n";
  for (const UnitSnapshot& unit : snapshot.units) {
    text += unit.mobileSn + "  board " + Or(unit.boardSn, "-") + "  IMEI " + Or(unit.imei, "-") +
            (unit.imeiLinked ? " (linked)" : "") + "  MAC " + Or(unit.mac, "-") + "  work state " + unit.workstate +
            "  phy type " + std::to_string(unit.phyType) + (unit.linkKind ? "  link kind " + *unit.linkKind : "") +
            "\n";
    for (const auto& [name, value] : unit.items) text += "    item " + name + " = " + value + "\n";
    for (const UnitResult& result : unit.results) {
      text += "    result " + std::string(result.pass ? "pass" : "FAIL") + " at " + result.at + " (" + result.station +
              ")\n";
    }
    for (const auto& [operation, reason] : unit.refusals) text += "    refuses " + operation + ": " + reason + "\n";
  }
  return text;
}

}  // namespace zel::qarn
