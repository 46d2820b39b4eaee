/*
 * Carries out the administrator's commands on any StoreConnection, using the shared $N SQL. The
 * pools are seeded by building the value list in memory and passing it to SeedValues. SeedValues
 * inserts the whole list in one write transaction and reports how many rows were new. Unit,
 * refusal and customisation changes are single statements or short transactions. Snapshot reads
 * every table and joins the rows in memory by mobile_sn. Each failure stores a text prefixed with
 * the store's description in m_strLastError and returns false, so callers report LastError().
 */
#include "store_admin.h"

#include <cstdlib>

#include "identity_values.h"

namespace zel::qarn {
namespace {

// The serial number is the six characters after the 8-digit TAC, so it runs from 000000 to 999999.
constexpr int kSerialsPerTac = 1000000;

std::string Number(long long value) { return std::to_string(value); }

}  // namespace

bool StoreAdmin::Fail(const std::string& text) {
  m_strLastError = m_connection.Description() + ": " + text;
  return false;
}

// Adds the connection's own database message to the text.
bool StoreAdmin::DatabaseFail(const std::string& what) { return Fail(what + " failed: " + m_connection.LastError()); }

bool StoreAdmin::Count(const std::string& sql, long long& count) {
  SqlRows rows;
  if (!m_connection.Execute(sql, {}, &rows)) return false;
  // The first cell of the first row is used. No rows, or a null cell, count as 0.
  count = rows.empty() ? 0 : std::atoll(rows[0][0].value_or("0").c_str());
  return true;
}

bool StoreAdmin::SeedValues(const char* table, const char* column, const std::vector<std::string>& values, int& added,
                            const SeedProgress& progress) {
  // The subquery fills mobile_sn with the unit that already holds this value, so such a value
  // enters the pool as taken. ON CONFLICT skips values already in the pool, so seeding an
  // overlapping range adds only the new ones.
  const std::string insert = std::string("INSERT INTO ") + table + " (" + column +
                             ", mobile_sn) VALUES ($1, (SELECT mobile_sn FROM units WHERE " + column +
                             " = $1)) ON CONFLICT (" + column + ") DO NOTHING";
  const std::string before = std::string("SELECT COUNT(*) FROM ") + table;
  WriteTransaction transaction(m_connection);
  long long countBefore = 0;
  long long countAfter = 0;
  // Both counts are taken inside the same transaction, so the difference is the number of rows
  // this call inserted; skipped duplicates do not count. Any early return leaves the transaction
  // to roll back in its destructor, so a failed seed adds nothing.
  if (!transaction.Begin() || !Count(before, countBefore)) return DatabaseFail(std::string("seeding ") + table);
  // Progress is reported only for 10000 values or more, about ten times. For example, 25000 values
  // give a step of 2500, and calls come at 2500, 5000, ..., 25000.
  const int step = values.size() >= 10000 ? static_cast<int>(values.size() / 10) : 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!m_connection.Execute(insert, {values[i]})) return DatabaseFail("adding " + values[i]);
    if (progress && step > 0 && (i + 1) % static_cast<std::size_t>(step) == 0) {
      progress(static_cast<int>(i + 1), static_cast<int>(values.size()));
    }
  }
  if (!Count(before, countAfter) || !transaction.Commit()) return DatabaseFail(std::string("seeding ") + table);
  added = static_cast<int>(countAfter - countBefore);
  return true;
}

bool StoreAdmin::SeedImeis(const std::string& tac, int count, int& added, const SeedProgress& progress) {
  added = 0;
  if (!IsTac(tac)) return Fail("TAC '" + tac + "' is not 8 decimal digits");
  if (count < 0) return Fail("a negative number of IMEIs");
  SqlRows rows;
  // The TAC has already been checked to be digits, so the LIKE pattern has no wildcard except the
  // trailing '%'.
  if (!m_connection.Execute("SELECT MAX(imei) FROM imei_pool WHERE imei LIKE $1", {tac + "%"}, &rows)) {
    return DatabaseFail("reading the IMEI pool");
  }
  const SqlValue highest = rows.empty() ? std::nullopt : rows[0][0];
  // Only a 15-character value is read. Its characters 9 to 14 are the serial, so "000041" there
  // gives next = 42. A TAC with nothing in the pool starts at 0.
  const int next = highest && highest->size() == 15 ? std::atoi(highest->substr(8, 6).c_str()) + 1 : 0;
  // For example, next = 999990 and count = 20 give 1000010, which is over the limit, so the call
  // fails and reports 10 serial numbers left.
  if (next + count > kSerialsPerTac) {
    return Fail("TAC " + tac + " has " + Number(kSerialsPerTac - next) + " serial numbers left, " + Number(count) +
                " asked for");
  }
  std::vector<std::string> imeis;
  imeis.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) imeis.push_back(MakeImei(tac, static_cast<std::uint32_t>(next + i)));
  return SeedValues("imei_pool", "imei", imeis, added, progress);
}

bool StoreAdmin::SeedMacs(std::uint64_t first, int count, int& added, const SeedProgress& progress) {
  added = 0;
  // An empty text means the range is acceptable.
  const std::string problem = MacRangeProblem(first, count);
  if (!problem.empty()) return Fail(problem);
  std::vector<std::string> macs;
  macs.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) macs.push_back(FormatMac(first + static_cast<std::uint64_t>(i)));
  return SeedValues("mac_pool", "mac", macs, added, progress);
}

bool StoreAdmin::SetInfo(const std::string& name, const std::string& value, int number) {
  if (name.empty()) return Fail("a customisation record needs a name");
  // The upsert updates the existing row instead of replacing it, so its seq, and with it its place
  // in ListInfo's order, stays the same.
  if (!m_connection.Execute("INSERT INTO customized_info (name, number, value) VALUES ($1, $2, $3) "
                            "ON CONFLICT (name) DO UPDATE SET number = excluded.number, value = excluded.value",
                            {name, Number(number), value})) {
    return DatabaseFail("setting record " + name);
  }
  return true;
}

bool StoreAdmin::UnsetInfo(const std::string& name, bool& existed) {
  SqlRows rows;
  // RETURNING tells whether a row was deleted. An unknown name is not an error; it only sets
  // existed to false.
  if (!m_connection.Execute("DELETE FROM customized_info WHERE name = $1 RETURNING name", {name}, &rows)) {
    return DatabaseFail("removing record " + name);
  }
  existed = !rows.empty();
  return true;
}

bool StoreAdmin::ListInfo(std::vector<CustomizedRecord>& records) {
  SqlRows rows;
  if (!m_connection.Execute("SELECT name, number, value FROM customized_info ORDER BY seq", {}, &rows)) {
    return DatabaseFail("reading the customisation records");
  }
  records.clear();
  for (const SqlRow& row : rows) {
    // Null cells become an empty text or 0.
    records.push_back({row[0].value_or(""), std::atoi(row[1].value_or("0").c_str()), row[2].value_or("")});
  }
  return true;
}

bool StoreAdmin::SetUnit(const std::string& mobileSn, const UnitChanges& changes) {
  if (mobileSn.empty()) return Fail("no mobile serial number given");
  // The changes are collected first and applied in this order. An empty board SN, IMEI or MAC
  // clears the column to NULL. When both linkKind and bLinkKindAuto are set, the later NULL update
  // wins.
  std::vector<std::pair<std::string, SqlValue>> columns;
  if (changes.workstate) columns.emplace_back("workstate", *changes.workstate);
  if (changes.phyType) columns.emplace_back("phy_type", Number(*changes.phyType));
  if (changes.boardSn) columns.emplace_back("board_sn", changes.boardSn->empty() ? SqlValue() : *changes.boardSn);
  if (changes.linkKind) columns.emplace_back("link_kind", Number(*changes.linkKind));
  if (changes.bLinkKindAuto) columns.emplace_back("link_kind", SqlValue());
  if (changes.imei) columns.emplace_back("imei", changes.imei->empty() ? SqlValue() : *changes.imei);
  if (changes.mac) columns.emplace_back("mac", changes.mac->empty() ? SqlValue() : *changes.mac);
  WriteTransaction transaction(m_connection);
  // An unknown unit is registered with the current time. An existing row is left as it is before
  // the updates run.
  if (!transaction.Begin() ||
      !m_connection.Execute(
          "INSERT INTO units (mobile_sn, registered_at) VALUES ($1, $2) ON CONFLICT (mobile_sn) DO NOTHING",
          {mobileSn, UtcTimestamp()})) {
    return DatabaseFail("registering unit " + mobileSn);
  }
  for (const auto& [column, value] : columns) {
    // Column names come only from the fixed literals above. Values travel as bound parameters.
    if (!m_connection.Execute("UPDATE units SET " + column + " = $1 WHERE mobile_sn = $2", {value, mobileSn})) {
      return DatabaseFail("setting " + column + " of unit " + mobileSn);
    }
    // A value given to a unit by hand leaves the pool.
    if ((column == "imei" || column == "mac") && value &&
        !m_connection.Execute("UPDATE " + column + "_pool SET mobile_sn = $1 WHERE " + column +
                                  " = $2 AND mobile_sn IS NULL",
                              {mobileSn, value})) {
      return DatabaseFail("taking " + *value + " from the pool");
    }
  }
  // A failed commit has already been rolled back by WriteTransaction, so only the message is added
  // here.
  return transaction.Commit() || DatabaseFail("committing unit " + mobileSn);
}

bool StoreAdmin::Refuse(const std::string& mobileSn, const std::string& operation, const std::string& reason) {
  if (mobileSn.empty() || operation.empty()) return Fail("a refusal needs a unit and an operation");
  // The unit is registered first, when unknown, so the refusal always names a unit row. Refusing
  // the same operation again replaces its reason.
  if (!m_connection.Execute(
          "INSERT INTO units (mobile_sn, registered_at) VALUES ($1, $2) ON CONFLICT (mobile_sn) DO NOTHING",
          {mobileSn, UtcTimestamp()}) ||
      !m_connection.Execute("INSERT INTO refusals (mobile_sn, operation, reason) VALUES ($1, $2, $3) "
                            "ON CONFLICT (mobile_sn, operation) DO UPDATE SET reason = excluded.reason",
                            {mobileSn, operation, reason})) {
    return DatabaseFail("refusing " + operation + " for unit " + mobileSn);
  }
  return true;
}

bool StoreAdmin::Allow(const std::string& mobileSn, const std::string& operation, int& lifted) {
  SqlRows rows;
  // An empty operation lifts every refusal of the unit. lifted is the number of rows deleted,
  // which is 0 when there were none.
  const bool ok = operation.empty()
                      ? m_connection.Execute("DELETE FROM refusals WHERE mobile_sn = $1 RETURNING operation",
                                             {mobileSn}, &rows)
                      : m_connection.Execute(
                            "DELETE FROM refusals WHERE mobile_sn = $1 AND operation = $2 RETURNING operation",
                            {mobileSn, operation}, &rows);
  if (!ok) return DatabaseFail("lifting refusals of unit " + mobileSn);
  lifted = static_cast<int>(rows.size());
  return true;
}

bool StoreAdmin::Snapshot(StoreSnapshot& snapshot) {
  SqlRows units;
  SqlRows items;
  SqlRows results;
  SqlRows refusals;
  if (!m_connection.Execute("SELECT mobile_sn, board_sn, imei, mac, workstate, phy_type, link_kind, imei_linked "
                            "FROM units ORDER BY mobile_sn",
                            {}, &units) ||
      !m_connection.Execute("SELECT mobile_sn, name, value FROM items", {}, &items) ||
      !m_connection.Execute("SELECT mobile_sn, pass, at, station FROM results ORDER BY seq", {}, &results) ||
      !m_connection.Execute("SELECT mobile_sn, operation, reason FROM refusals ORDER BY operation", {}, &refusals) ||
      !Count("SELECT COUNT(*) FROM imei_pool WHERE mobile_sn IS NULL", snapshot.freeImeis) ||
      !Count("SELECT COUNT(*) FROM mac_pool WHERE mobile_sn IS NULL", snapshot.freeMacs) ||
      !Count("SELECT COUNT(*) FROM imei_pool WHERE mobile_sn IS NOT NULL", snapshot.takenImeis) ||
      !Count("SELECT COUNT(*) FROM mac_pool WHERE mobile_sn IS NOT NULL", snapshot.takenMacs)) {
    return DatabaseFail("reading the store");
  }
  // The map holds positions rather than pointers, because push_back may move the vector's
  // elements. Positions stay valid once the vector is complete.
  std::map<std::string, std::size_t> index;
  snapshot.units.clear();
  for (const SqlRow& row : units) {
    UnitSnapshot unit;
    unit.mobileSn = row[0].value_or("");
    unit.boardSn = row[1];
    unit.imei = row[2];
    unit.mac = row[3];
    unit.workstate = row[4].value_or("");
    unit.phyType = std::atoi(row[5].value_or("0").c_str());
    unit.linkKind = row[6];
    // Flags are stored as integers and come back as text, so any value other than "0" counts as
    // set.
    unit.imeiLinked = row[7].value_or("0") != "0";
    index[unit.mobileSn] = snapshot.units.size();
    snapshot.units.push_back(std::move(unit));
  }
  const auto find = [&](const SqlValue& sn) -> UnitSnapshot* {
    const auto it = index.find(sn.value_or(""));
    return it == index.end() ? nullptr : &snapshot.units[it->second];
  };
  for (const SqlRow& row : items) {
    // Rows whose mobile_sn has no unit row are skipped.
    if (UnitSnapshot* unit = find(row[0])) unit->items[row[1].value_or("")] = row[2].value_or("");
  }
  for (const SqlRow& row : results) {
    if (UnitSnapshot* unit = find(row[0])) {
      unit->results.push_back({row[1].value_or("0") != "0", row[2].value_or(""), row[3].value_or("")});
    }
  }
  for (const SqlRow& row : refusals) {
    if (UnitSnapshot* unit = find(row[0])) unit->refusals.emplace_back(row[1].value_or(""), row[2].value_or(""));
  }
  return true;
}

}  // namespace zel::qarn
