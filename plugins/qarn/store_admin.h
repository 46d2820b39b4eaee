#pragma once
// What the store's administrator does (zel-qarn): fill the pools, set the
// customisation records, prepare or block units, and read everything back.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qarn_store.h"
#include "store_connection.h"

namespace zel::qarn {

struct UnitChanges {
  std::optional<std::string> workstate;
  std::optional<int> phyType;
  std::optional<std::string> boardSn;
  std::optional<int> linkKind;
  bool bLinkKindAuto = false;  // AutoLink computes the kind again
  // Taken as given, unchecked, so that a line's tests can hand a unit a value
  // the production steps must refuse (a foreign TAC, a short MAC).
  std::optional<std::string> imei;
  std::optional<std::string> mac;
};

struct UnitResult {
  bool pass = false;
  std::string at;
  std::string station;
};

struct UnitSnapshot {
  std::string mobileSn;
  SqlValue boardSn;
  SqlValue imei;
  SqlValue mac;
  std::string workstate;
  int phyType = 0;
  SqlValue linkKind;
  bool imeiLinked = false;
  std::map<std::string, std::string> items;
  std::vector<UnitResult> results;
  std::vector<std::pair<std::string, std::string>> refusals;  // operation, reason
};

struct StoreSnapshot {
  std::vector<UnitSnapshot> units;
  long long freeImeis = 0;
  long long freeMacs = 0;
  long long takenImeis = 0;
  long long takenMacs = 0;
};

// Called now and then while a pool is seeded: values written so far, total.
using SeedProgress = std::function<void(int done, int total)>;

class StoreAdmin {
 public:
  explicit StoreAdmin(StoreConnection& connection) : m_connection(connection) {}
  const std::string& LastError() const { return m_strLastError; }

  // `count` IMEIs of the TAC, serial numbers following the highest already in
  // the pool; values a unit already holds enter the pool as taken.
  bool SeedImeis(const std::string& tac, int count, int& added, const SeedProgress& progress);
  // `count` MACs counting up from `first`.
  bool SeedMacs(std::uint64_t first, int count, int& added, const SeedProgress& progress);

  // Sets a customisation record; a record set again keeps its place in the order.
  bool SetInfo(const std::string& name, const std::string& value, int number);
  bool UnsetInfo(const std::string& name, bool& existed);
  bool ListInfo(std::vector<CustomizedRecord>& records);

  // Registers the unit when unknown, then applies the changes.
  bool SetUnit(const std::string& mobileSn, const UnitChanges& changes);
  // Makes `operation` fail for the unit with `reason` / lifts one or all refusals.
  bool Refuse(const std::string& mobileSn, const std::string& operation, const std::string& reason);
  bool Allow(const std::string& mobileSn, const std::string& operation, int& lifted);

  bool Snapshot(StoreSnapshot& snapshot);

 private:
  bool Fail(const std::string& text);
  bool DatabaseFail(const std::string& what);
  bool SeedValues(const char* table, const char* column, const std::vector<std::string>& values, int& added,
                  const SeedProgress& progress);
  bool Count(const std::string& sql, long long& count);

  StoreConnection& m_connection;
  std::string m_strLastError;
};

}  // namespace zel::qarn
