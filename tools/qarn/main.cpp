// zel-qarn: the administrator's command for the substitute factory store.
// The store is chosen as the client library chooses it: --store, else
// QARN_STORE, else the station's SQLite file (see store_location.h).
//
// Exit status: 0 done, 1 the store refused or failed, 2 usage or setup error
// (bad arguments, store not reachable).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "identity_values.h"
#include "store_admin.h"
#include "store_location.h"
#include "store_operations.h"
#include "store_report.h"
#include "store_schema.h"

namespace zel::qarn {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Options {
  std::string store;
  // seed
  std::string tac;
  int imeis = 0;
  std::string macFrom;
  int macs = 0;
  // info
  std::string name;
  std::string value;
  int number = 0;
  // unit
  std::string mobileSn;
  std::string operation;
  std::string reason = "refused for this unit";
  std::string workstate;
  int phyType = 0;
  std::string boardSn;
  std::string linkKind;
  std::string imei;
  std::string mac;
  bool json = false;
};

struct Context {
  StoreAdmin& admin;
  StoreConnection& connection;
};

using Action = std::function<int(Context&)>;

int Usage(const std::string& text) {
  std::fprintf(stderr, "zel-qarn: %s\n", text.c_str());
  return kExitUsage;
}

int Failed(const StoreAdmin& admin) {
  std::fprintf(stderr, "zel-qarn: %s\n", admin.LastError().c_str());
  return kExitFailed;
}

void ShowProgress(const char* what, int done, int total) {
  std::fprintf(stderr, "zel-qarn: %s %d/%d\n", what, done, total);
}

int Seed(const Options& options, Context& context) {
  int addedImeis = 0;
  int addedMacs = 0;
  if (options.imeis > 0) {
    const auto progress = [](int done, int total) { ShowProgress("IMEIs", done, total); };
    if (!context.admin.SeedImeis(options.tac, options.imeis, addedImeis, progress)) return Failed(context.admin);
  }
  if (options.macs > 0) {
    const auto progress = [](int done, int total) { ShowProgress("MACs", done, total); };
    if (!context.admin.SeedMacs(*ParseMac(options.macFrom), options.macs, addedMacs, progress)) {
      return Failed(context.admin);
    }
  }
  StoreSnapshot snapshot;
  if (!context.admin.Snapshot(snapshot)) return Failed(context.admin);
  std::printf("added %d IMEIs and %d MACs; free now: %lld IMEIs, %lld MACs\n", addedImeis, addedMacs,
              snapshot.freeImeis, snapshot.freeMacs);
  return kExitOk;
}

// Checks the arguments that need more than CLI11 knows; empty when fine.
std::string SeedArgumentError(const Options& options) {
  if (options.imeis <= 0 && options.macs <= 0) return "seed: give --imeis N and/or --macs N";
  if (options.imeis > 0 && !IsTac(options.tac)) return "seed: --tac must be 8 decimal digits";
  if (options.macs > 0 && !ParseMac(options.macFrom)) {
    return "seed: --mac-from must be a MAC (001122AABBCC, 00:11:22:AA:BB:CC or 00-11-22-AA-BB-CC)";
  }
  if (options.macs > 0) {
    const std::string problem = MacRangeProblem(*ParseMac(options.macFrom), options.macs);
    if (!problem.empty()) return "seed: " + problem;
  }
  return {};
}

void AddSeed(CLI::App& app, Options& options, Action& action) {
  auto* seed = app.add_subcommand("seed", "Fill the IMEI pool (from a TAC) and the MAC pool (counting up)");
  seed->add_option("--tac", options.tac, "Type allocation code, 8 digits");
  seed->add_option("--imeis", options.imeis, "Number of IMEIs to add")->check(CLI::NonNegativeNumber);
  seed->add_option("--mac-from", options.macFrom, "First MAC of the range");
  seed->add_option("--macs", options.macs, "Number of MACs to add")->check(CLI::NonNegativeNumber);
  seed->callback([&] {
    const std::string error = SeedArgumentError(options);
    action = [&options, error](Context& context) { return error.empty() ? Seed(options, context) : Usage(error); };
  });
}

void AddInfo(CLI::App& app, Options& options, Action& action) {
  auto* info = app.add_subcommand("info", "The customisation records that GetCustomizedInfo hands out");
  info->require_subcommand(1);
  auto* set = info->add_subcommand("set", "Set a record (a record set again keeps its place)");
  set->add_option("NAME", options.name)->required();
  set->add_option("VALUE", options.value)->required();
  set->add_option("--number", options.number, "The record's integer (default 0)");
  set->callback([&] {
    action = [&options](Context& context) {
      return context.admin.SetInfo(options.name, options.value, options.number) ? kExitOk : Failed(context.admin);
    };
  });
  auto* unset = info->add_subcommand("unset", "Remove a record");
  unset->add_option("NAME", options.name)->required();
  unset->callback([&] {
    action = [&options](Context& context) {
      bool existed = false;
      if (!context.admin.UnsetInfo(options.name, existed)) return Failed(context.admin);
      if (!existed) std::fprintf(stderr, "zel-qarn: no record %s\n", options.name.c_str());
      return existed ? kExitOk : kExitFailed;
    };
  });
  auto* list = info->add_subcommand("list", "List the records in the order they are handed out");
  list->callback([&] {
    action = [](Context& context) {
      std::vector<CustomizedRecord> records;
      if (!context.admin.ListInfo(records)) return Failed(context.admin);
      for (const CustomizedRecord& record : records) {
        std::printf("%s\t%d\t%s\n", record.name.c_str(), record.number, record.value.c_str());
      }
      return kExitOk;
    };
  });
}

void AddUnit(CLI::App& app, Options& options, Action& action) {
  auto* unit = app.add_subcommand("unit", "Prepare a unit, or make the link's checks fail for it");
  unit->require_subcommand(1);
  auto* set = unit->add_subcommand("set", "Register a unit and change what the checks see");
  set->add_option("SN", options.mobileSn, "Mobile serial number")->required();
  auto* workstate = set->add_option("--workstate", options.workstate,
                                    "Work state; ValidateWorkstate and ValidatePrintWorkstate pass only for 'open'");
  auto* phyType = set->add_option("--phy-type", options.phyType, "Kind GetPhyType answers (0: takes an IMEI)");
  auto* board = set->add_option("--board-sn", options.boardSn, "Board linked to the unit ('' unlinks)");
  auto* linkKind = set->add_option("--link-kind", options.linkKind, "Kind AutoLink answers: a number, or auto")
                       ->check(CLI::IsMember({"auto"}) | CLI::Number);
  auto* imei = set->add_option("--imei", options.imei, "IMEI the unit holds, taken as given ('' clears)");
  auto* mac = set->add_option("--mac", options.mac, "MAC the unit holds, taken as given ('' clears)");
  set->callback([&, workstate, phyType, board, linkKind, imei, mac] {
    UnitChanges changes;
    if (workstate->count() > 0) changes.workstate = options.workstate;
    if (phyType->count() > 0) changes.phyType = options.phyType;
    if (board->count() > 0) changes.boardSn = options.boardSn;
    if (linkKind->count() > 0 && options.linkKind == "auto") changes.bLinkKindAuto = true;
    if (linkKind->count() > 0 && options.linkKind != "auto") changes.linkKind = std::stoi(options.linkKind);
    if (imei->count() > 0) changes.imei = options.imei;
    if (mac->count() > 0) changes.mac = options.mac;
    action = [&options, changes](Context& context) {
      return context.admin.SetUnit(options.mobileSn, changes) ? kExitOk : Failed(context.admin);
    };
  });
  std::string operations;
  for (const char* name : kRefusableOperations) operations += std::string(operations.empty() ? "" : ", ") + name;
  auto* refuse = unit->add_subcommand("refuse", "Make one operation of the link fail for the unit");
  refuse->add_option("SN", options.mobileSn, "Mobile serial number")->required();
  refuse->add_option("OPERATION", options.operation, "One of " + operations)->required();
  refuse->add_option("--reason", options.reason, "Text GetErrorMessage gives");
  refuse->callback([&] {
    const std::string operation = CanonicalOperation(options.operation);
    action = [&options, operation](Context& context) {
      if (operation.empty()) return Usage("unit refuse: unknown operation " + options.operation);
      return context.admin.Refuse(options.mobileSn, operation, options.reason) ? kExitOk : Failed(context.admin);
    };
  });
  auto* allow = unit->add_subcommand("allow", "Lift a refusal (all of the unit's without OPERATION)");
  allow->add_option("SN", options.mobileSn, "Mobile serial number")->required();
  allow->add_option("OPERATION", options.operation, "Operation");
  allow->callback([&] {
    const std::string operation = CanonicalOperation(options.operation);
    action = [&options, operation](Context& context) {
      if (!options.operation.empty() && operation.empty()) {
        return Usage("unit allow: unknown operation " + options.operation);
      }
      int lifted = 0;
      if (!context.admin.Allow(options.mobileSn, operation, lifted)) return Failed(context.admin);
      std::printf("lifted %d refusal(s)\n", lifted);
      return kExitOk;
    };
  });
}

void AddShow(CLI::App& app, Options& options, Action& action) {
  auto* show = app.add_subcommand("show", "Units, their items and results, and the free pool values");
  show->add_flag("--json", options.json, "Print one JSON object");
  show->callback([&] {
    action = [&options](Context& context) {
      StoreSnapshot snapshot;
      if (!context.admin.Snapshot(snapshot)) return Failed(context.admin);
      if (options.json) {
        std::printf("%s\n", SnapshotJson(snapshot).dump().c_str());
      } else {
        std::printf("%s", SnapshotText(context.connection.Description(), snapshot).c_str());
      }
      return kExitOk;
    };
  });
}

int Run(int argc, char** argv) {
  CLI::App app{"zel-qarn - administration of the substitute factory store"};
  app.set_version_flag("--version", std::string("zel-qarn ") + ZEL_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  Options options;
  Action action;
  app.add_option("--store", options.store,
                 "SQLite file or postgresql:// URI (default: $QARN_STORE, else ~/.local/state/zel/qarn.db)");
  auto* init = app.add_subcommand("init", "Create the store's tables (every command does it when needed)");
  init->callback([&] {
    action = [](Context& context) {
      std::printf("%s ready (schema %d)\n", context.connection.Description().c_str(), kSchemaVersion);
      return kExitOk;
    };
  });
  AddSeed(app, options, action);
  AddInfo(app, options, action);
  AddUnit(app, options, action);
  AddShow(app, options, action);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  if (!action) return Usage("no command given (see --help)");
  std::string error;
  auto connection = OpenStore(ChooseStore(options.store.empty() ? StoreFromEnvironment() : options.store, ""), error);
  if (!connection) return Usage(error);
  StoreAdmin admin(*connection);
  Context context{admin, *connection};
  return action(context);
}

}  // namespace
}  // namespace zel::qarn

int main(int argc, char** argv) {
  try {
    return zel::qarn::Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zel-qarn: %s\n", error.what());
    return 2;
  }
}
