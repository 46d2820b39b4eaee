/*
 * Implements the store operations on a SQL connection: a units table keyed by mobile serial, IMEI
 * and MAC pools, and tables for items, reservations, refusals and results. Public operations run
 * Start for their unit, which clears the last error, restores the connection and applies refusals,
 * and all but UploadResult then read the unit with LoadUnit. Operations that write lock the unit's
 * row inside a WriteTransaction through BeginOnUnit and commit at the end. Take hands out the
 * lowest free pool value, and Bind claims a value the caller names. Failures go through Fail or
 * DatabaseFail, which set the message LastError returns and return false.
 */
#include "qarn_store.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "identity_values.h"

namespace zel::qarn {

// A pool of identity values and the unit column that holds the value given.
struct QarnStore::Pool {
  // table names the pool's table. column is both the pool's value column and the units column of
  // the same name, so one string addresses both tables. label is used only in messages.
  const char* table;
  const char* column;
  const char* label;
};

namespace {

// Subject prefix for messages about one unit, e.g. "unit S1".
std::string UnitSubject(const std::string& mobileSn) { return "unit " + mobileSn; }

// Single quotes make empty or space-padded values visible in messages.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// gmtime_r is used instead of gmtime so concurrent callers do not share its static result.
// Milliseconds are taken from tv_usec, e.g. 123456 microseconds gives ".123".
std::string UtcTimestamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return text;
}

QarnStore::QarnStore(std::unique_ptr<StoreConnection> connection) : m_connection(std::move(connection)) {}

// Builds "<store description>: <subject>: <text>" and leaves out the subject part when it is
// empty. It returns false so callers can return it directly.
bool QarnStore::Fail(const std::string& subject, const std::string& text) {
  m_strLastError = Description() + ": " + (subject.empty() ? "" : subject + ": ") + text;
  return false;
}

bool QarnStore::DatabaseFail(const std::string& subject, const std::string& what) {
  // Appends the connection's own error, so the message names both the step that failed and the
  // database's reason.
  return Fail(subject, what + " failed: " + m_connection->LastError());
}

// Clears the last error, restores a dropped connection and applies the
// administrator's refusal of `operation` for the unit, if any.
bool QarnStore::Start(const std::string& mobileSn, const std::string& operation) {
  // Cleared first so the message reflects only this operation.
  m_strLastError.clear();
  // An empty serial fails without touching the database, and the subject stays empty because there
  // is no unit to name.
  if (mobileSn.empty()) return Fail("", operation + ": no mobile serial number given");
  if (!m_connection->EnsureConnected()) return DatabaseFail(UnitSubject(mobileSn), operation);
  SqlRows rows;
  if (!m_connection->Execute("SELECT reason FROM refusals WHERE mobile_sn = $1 AND operation = $2",
                             {mobileSn, operation}, &rows)) {
    return DatabaseFail(UnitSubject(mobileSn), "reading the refusals");
  }
  // Any refusal row for this serial and operation blocks the operation. Only the first row's
  // reason is shown, and a null reason shows as nothing.
  if (!rows.empty()) {
    return Fail(UnitSubject(mobileSn),
                operation + " refused by the store's administrator: " + rows[0][0].value_or(""));
  }
  return true;
}

bool QarnStore::LoadUnit(const std::string& mobileSn, Unit& unit, bool lockRow) {
  SqlRows rows;
  // With lockRow the connection's row-lock clause is appended, so the row stays locked until the
  // surrounding transaction ends.
  const std::string sql =
      std::string("SELECT board_sn, imei, mac, phy_type, workstate, link_kind FROM units WHERE mobile_sn = $1") +
      (lockRow ? m_connection->ForUpdate() : "");
  if (!m_connection->Execute(sql, {mobileSn}, &rows)) return DatabaseFail(UnitSubject(mobileSn), "reading the unit");
  if (rows.empty()) {
    // A serial absent from units fails here. ValidateWorkstate is named because it is an operation
    // that inserts units.
    return Fail(UnitSubject(mobileSn), "not registered in the store (ValidateWorkstate registers a unit)");
  }
  const SqlRow& row = rows[0];
  unit.boardSn = row[0];
  unit.imei = row[1];
  unit.mac = row[2];
  // A null or non-numeric phy_type reads as 0, and a null workstate reads as empty, which
  // OpenWorkstate rejects. The nullable columns stay null, and callers test that as "not set yet".
  unit.phyType = std::atoi(row[3].value_or("0").c_str());
  unit.workstate = row[4].value_or("");
  unit.linkKind = row[5];
  return true;
}

// The first cell of the first row, or empty when no row came back.
bool QarnStore::Holder(const std::string& sql, const std::vector<SqlValue>& params, std::string& holder) {
  SqlRows rows;
  // Cleared first, so no row and a null cell both give an empty holder. A false return means only
  // that the query failed; it sets no message, so callers add one.
  holder.clear();
  if (!m_connection->Execute(sql, params, &rows)) return false;
  if (!rows.empty() && rows[0][0]) holder = *rows[0][0];
  return true;
}

// Starts a write transaction and locks the unit's row in it.
bool QarnStore::BeginOnUnit(WriteTransaction& transaction, const std::string& mobileSn, Unit& unit) {
  // The row lock taken by LoadUnit serialises operations on the same unit across links until the
  // transaction ends.
  if (!transaction.Begin()) return DatabaseFail(UnitSubject(mobileSn), "starting a transaction");
  return LoadUnit(mobileSn, unit, true);
}

// The unit other than `mobileSn` whose `column` holds `value` (empty when none).
bool QarnStore::OtherHolder(const std::string& column, const std::string& value, const std::string& mobileSn,
                            std::string& holder) {
  // The column name is joined into the SQL text; callers pass only the literals board_sn, imei and
  // mac. The unit's own row is excluded, so a value it already holds is not a conflict.
  if (Holder("SELECT mobile_sn FROM units WHERE " + column + " = $1 AND mobile_sn <> $2", {value, mobileSn}, holder)) {
    return true;
  }
  return DatabaseFail(UnitSubject(mobileSn), "looking up the " + column);
}

bool QarnStore::OpenWorkstate(const std::string& mobileSn, const Unit& unit) {
  // Only the exact text "open" passes. Any other state fails with the state quoted, including the
  // empty state from a null column.
  if (unit.workstate == "open") return true;
  return Fail(UnitSubject(mobileSn), "work state is " + Quoted(unit.workstate) +
                                         ", only units in state 'open' may be processed here");
}

bool QarnStore::ValidateWorkstate(const std::string& mobileSn) {
  if (!Start(mobileSn, "ValidateWorkstate")) return false;
  // ON CONFLICT DO NOTHING makes registration repeatable: a known unit is left as it is, and the
  // check below runs on its stored state.
  if (!m_connection->Execute(
          "INSERT INTO units (mobile_sn, registered_at) VALUES ($1, $2) ON CONFLICT (mobile_sn) DO NOTHING",
          {mobileSn, UtcTimestamp()})) {
    return DatabaseFail(UnitSubject(mobileSn), "registering the unit");
  }
  Unit unit;
  return LoadUnit(mobileSn, unit, false) && OpenWorkstate(mobileSn, unit);
}

bool QarnStore::AutoLink(const std::string& mobileSn, const std::string& boardSn, int& linkKind) {
  if (!Start(mobileSn, "AutoLink")) return false;
  const std::string subject = UnitSubject(mobileSn);
  // Rejected before any transaction starts.
  if (boardSn.empty()) return Fail(subject, "AutoLink: no board serial number given");
  WriteTransaction transaction(*m_connection);
  Unit unit;
  std::string holder;
  if (!BeginOnUnit(transaction, mobileSn, unit)) return false;
  // The board counts as taken only when another unit holds it; this unit's own link does not
  // count.
  if (!OtherHolder("board_sn", boardSn, mobileSn, holder)) return false;
  if (!holder.empty()) return Fail(subject, "board " + boardSn + " is linked to unit " + holder);
  // Three cases: a unit with no board is linked and gets kind 0, the same board gives kind 1, and
  // a different board fails without writing.
  if (!unit.boardSn) {
    if (!m_connection->Execute("UPDATE units SET board_sn = $1 WHERE mobile_sn = $2", {boardSn, mobileSn})) {
      return DatabaseFail(subject, "linking the board");
    }
    linkKind = 0;
  } else if (*unit.boardSn == boardSn) {
    linkKind = 1;
  } else {
    return Fail(subject, "linked to board " + *unit.boardSn + ", not to " + boardSn);
  }
  if (!transaction.Commit()) return DatabaseFail(subject, "committing the link");
  // After the commit, a link_kind stored for the unit overrides 0 or 1: a stored "2" returns 2,
  // and a non-numeric value returns 0. unit was read before the update, so this value is never one
  // written here.
  if (unit.linkKind) linkKind = std::atoi(unit.linkKind->c_str());
  return true;
}

bool QarnStore::ValidatePrintWorkstate(const std::string& mobileSn, const std::string& boardSn) {
  if (!Start(mobileSn, "ValidatePrintWorkstate")) return false;
  const std::string subject = UnitSubject(mobileSn);
  Unit unit;
  // Read-only, so no transaction or row lock. The unit must be open and linked to exactly the
  // board given.
  if (!LoadUnit(mobileSn, unit, false) || !OpenWorkstate(mobileSn, unit)) return false;
  if (!unit.boardSn) return Fail(subject, "not linked to a board yet (AutoLink links it)");
  if (*unit.boardSn != boardSn) return Fail(subject, "linked to board " + *unit.boardSn + ", not to " + boardSn);
  return true;
}

bool QarnStore::CustomizedInfo(const std::string& mobileSn, std::vector<CustomizedRecord>& records) {
  // Checked before Start because here an empty serial means the link has no current unit, and this
  // message says so.
  if (mobileSn.empty()) {
    m_strLastError.clear();
    return Fail("", "GetCustomizedInfo: no current unit (the link takes it from the last operation that named one)");
  }
  Unit unit;
  SqlRows rows;
  if (!Start(mobileSn, "GetCustomizedInfo") || !LoadUnit(mobileSn, unit, false)) return false;
  // The query does not filter by unit. The unit only has to be registered and not refused, and
  // every unit gets the same list in seq order.
  if (!m_connection->Execute("SELECT name, number, value FROM customized_info ORDER BY seq", {}, &rows)) {
    return DatabaseFail(UnitSubject(mobileSn), "reading the customisation records");
  }
  // Cleared only after the query succeeds, so on failure the caller's vector is untouched. A null
  // number reads as 0.
  records.clear();
  for (const SqlRow& row : rows) {
    records.push_back({row[0].value_or(""), std::atoi(row[1].value_or("0").c_str()), row[2].value_or("")});
  }
  return true;
}

bool QarnStore::PhyType(const std::string& mobileSn, int& kind) {
  Unit unit;
  if (!Start(mobileSn, "GetPhyType") || !LoadUnit(mobileSn, unit, false)) return false;
  kind = unit.phyType;
  return true;
}

PhyVerdict QarnStore::CheckPhyValid(const std::string& mobileSn, const std::string& imei) {
  if (!Start(mobileSn, "CheckPhyValid")) return PhyVerdict::kFailed;
  const std::string subject = UnitSubject(mobileSn);
  WriteTransaction transaction(*m_connection);
  Unit unit;
  std::string holder;
  if (!BeginOnUnit(transaction, mobileSn, unit)) return PhyVerdict::kFailed;
  // A unit whose stored IMEI equals the one given keeps it, and nothing is written.
  if (unit.imei && *unit.imei == imei) return PhyVerdict::kKeep;
  // Not a failure: the text tells an operator why the unit gets a new IMEI.
  const auto needsNew = [&](const std::string& why) {
    Fail(subject, "needs a new IMEI: " + why);
    return PhyVerdict::kNew;
  };
  // The reasons are checked in order: the IMEI's own validity, another unit holding it, then a
  // different IMEI already stored for this unit. The first one that applies is reported.
  if (!IsValidImei(imei)) return needsNew("IMEI " + Quoted(imei) + " is not 15 digits with a valid check digit");
  if (!OtherHolder("imei", imei, mobileSn, holder)) return PhyVerdict::kFailed;
  if (!holder.empty()) return needsNew("IMEI " + imei + " belongs to unit " + holder);
  if (unit.imei) return needsNew("the store holds IMEI " + *unit.imei + " for it, the unit carries " + imei);
  // An IMEI no unit holds: the unit keeps it and the store records it.
  if (!Bind({"imei_pool", "imei", "IMEI"}, mobileSn, imei) || !transaction.Commit()) {
    // The comma expression records the message with DatabaseFail and then yields kFailed.
    return DatabaseFail(subject, "recording the IMEI"), PhyVerdict::kFailed;
  }
  return PhyVerdict::kKeep;
}

bool QarnStore::Bind(const Pool& pool, const std::string& mobileSn, const std::string& value) {
  // Runs two updates in the caller's transaction. The pool row is claimed only while its mobile_sn
  // is null, then the unit's column of the same name is set. A false return carries no message;
  // callers add one.
  const std::string column = pool.column;
  return m_connection->Execute(std::string("UPDATE ") + pool.table +
                                   " SET mobile_sn = $1, taken_at = $2 WHERE " + column + " = $3 AND mobile_sn IS NULL",
                               {mobileSn, UtcTimestamp(), value}) &&
         m_connection->Execute("UPDATE units SET " + column + " = $1 WHERE mobile_sn = $2", {value, mobileSn});
}

bool QarnStore::Take(const Pool& pool, const std::string& mobileSn, std::string& value) {
  const std::string subject = UnitSubject(mobileSn);
  const std::string table = pool.table;
  const std::string column = pool.column;
  WriteTransaction transaction(*m_connection);
  Unit unit;
  SqlRows rows;
  if (!BeginOnUnit(transaction, mobileSn, unit)) return false;
  // Picks the unit's current value for this pool; any column other than imei means the MAC.
  const SqlValue& held = column == "imei" ? unit.imei : unit.mac;
  // A unit that already holds a value gets that value again and uses up no pool entry, so repeated
  // calls for one unit return the same value.
  if (held) {
    value = *held;
    return transaction.Commit() || DatabaseFail(subject, "reading the unit");
  }
  // SKIP LOCKED: a concurrent taker passes over the row another one holds.
  const std::string take = "UPDATE " + table + " SET mobile_sn = $1, taken_at = $2 WHERE " + column + " = (SELECT " +
                           column + " FROM " + table + " WHERE mobile_sn IS NULL ORDER BY " + column + " LIMIT 1" +
                           m_connection->ForUpdateSkipLocked() + ") RETURNING " + column;
  // Claims the lowest free value not locked by another transaction and returns it in one
  // statement. An empty result means none was available.
  if (!m_connection->Execute(take, {mobileSn, UtcTimestamp()}, &rows)) {
    return DatabaseFail(subject, std::string("taking an ") + pool.label);
  }
  if (rows.empty() || !rows[0][0]) {
    SqlRows count;
    // This query exists only to word the message. A total of 0 means the pool was never filled,
    // and any other total means it is used up. If the count itself fails, the total shows as "?".
    m_connection->Execute("SELECT COUNT(*) FROM " + table, {}, &count);
    const std::string total = count.empty() ? "?" : count[0][0].value_or("?");
    if (total == "0") return Fail(subject, std::string("the ") + pool.label + " pool is empty; fill it with zel-qarn seed");
    return Fail(subject, std::string("the ") + pool.label + " pool is exhausted (all " + total +
                             " handed out); add more with zel-qarn seed");
  }
  value = *rows[0][0];
  // The unit's column is written in the same transaction as the claim, so the two commit as one.
  if (!m_connection->Execute("UPDATE units SET " + column + " = $1 WHERE mobile_sn = $2", {value, mobileSn}) ||
      !transaction.Commit()) {
    return DatabaseFail(subject, std::string("recording the ") + pool.label);
  }
  return true;
}

bool QarnStore::TakeImei(const std::string& mobileSn, std::string& imei) {
  // Start runs under the name GetImei, so refusals for this operation are stored under that name.
  return Start(mobileSn, "GetImei") && Take({"imei_pool", "imei", "IMEI"}, mobileSn, imei);
}

bool QarnStore::TakeMac(const std::string& mobileSn, std::string& mac) {
  return Start(mobileSn, "GetMac") && Take({"mac_pool", "mac", "MAC"}, mobileSn, mac);
}

bool QarnStore::PhyItem(const std::string& imei, const std::string& name, std::string& value) {
  // Start cannot run yet because the unit is found through its IMEI. The error is cleared and the
  // connection restored here first.
  m_strLastError.clear();
  const std::string subject = "IMEI " + imei;
  if (imei.empty()) return Fail("", "GetPhyItem: no IMEI given");
  if (!m_connection->EnsureConnected()) return DatabaseFail(subject, "GetPhyItem");
  std::string mobileSn;
  if (!Holder("SELECT mobile_sn FROM units WHERE imei = $1", {imei}, mobileSn)) {
    return DatabaseFail(subject, "looking up the IMEI");
  }
  if (mobileSn.empty()) return Fail(subject, "no unit holds it");
  // Start for the unit just found applies its GetPhyItem refusals and clears the error again.
  if (!Start(mobileSn, "GetPhyItem")) return false;
  Unit unit;
  std::string item;
  SqlRows rows;
  if (!LoadUnit(mobileSn, unit, false) ||
      !m_connection->Execute("SELECT value FROM items WHERE mobile_sn = $1 AND name = $2", {mobileSn, name}, &rows)) {
    // An empty message means the items query failed, because LoadUnit always sets a message when
    // it fails.
    return m_strLastError.empty() ? DatabaseFail(subject, "reading the items") : false;
  }
  // An item stored under the name is used first. For "MAC", the unit's own MAC is the fallback, so
  // that item exists once a MAC was taken, even if it was never uploaded.
  if (!rows.empty() && rows[0][0]) {
    value = *rows[0][0];
  } else if (name == "MAC" && unit.mac) {
    value = *unit.mac;
  } else {
    return Fail(UnitSubject(mobileSn) + " (" + subject + ")", "has no item " + Quoted(name));
  }
  return true;
}

bool QarnStore::BatchInfo(const std::string& mobileSn, const std::string& customer, BatchEntries& entries) {
  if (!Start(mobileSn, "GetBatchInfo")) return false;
  // customer is only required to be non-empty.
  if (customer.empty()) return Fail(UnitSubject(mobileSn), "GetBatchInfo: no customer given");
  std::string mac;
  Unit unit;
  // Take gives the unit a MAC, or returns the one it holds, and commits on its own. The unit is
  // then read again so the entries show its current IMEI and board.
  if (!Take({"mac_pool", "mac", "MAC"}, mobileSn, mac) || !LoadUnit(mobileSn, unit, false)) return false;
  entries.clear();
  // Entries come in the order MAC, IMEI, BOARD_SN; the last two appear only when set.
  entries.emplace_back("MAC", mac);
  if (unit.imei) entries.emplace_back("IMEI", *unit.imei);
  if (unit.boardSn) entries.emplace_back("BOARD_SN", *unit.boardSn);
  return true;
}

bool QarnStore::UploadItem(const std::string& mobileSn, const std::string& name, const std::string& value) {
  // An empty serial here means the link has no current unit; it is checked before Start so the
  // message says so.
  if (mobileSn.empty()) {
    m_strLastError.clear();
    return Fail("", "UploadCustomizedInfo: no current unit (the link takes it from the last operation that named one)");
  }
  if (!Start(mobileSn, "UploadCustomizedInfo")) return false;
  const std::string subject = UnitSubject(mobileSn);
  if (name.empty()) return Fail(subject, "UploadCustomizedInfo: no item name given");
  WriteTransaction transaction(*m_connection);
  Unit unit;
  if (!BeginOnUnit(transaction, mobileSn, unit)) return false;
  if (name == "MAC") {
    // The MAC item is the unit's MAC: it must be one, and no other unit's.
    const auto mac = ParseMac(value);
    if (!mac) return Fail(subject, "item MAC " + Quoted(value) + " is not a MAC address");
    std::string holder;
    if (!OtherHolder("mac", FormatMac(*mac), mobileSn, holder)) return false;
    if (!holder.empty()) return Fail(subject, "MAC " + FormatMac(*mac) + " is held by unit " + holder);
    if (!Bind({"mac_pool", "mac", "MAC"}, mobileSn, FormatMac(*mac))) return DatabaseFail(subject, "recording the MAC");
  }
  // ON CONFLICT DO UPDATE keeps one row per unit and name, so a later upload replaces the value
  // and its time.
  if (!m_connection->Execute("INSERT INTO items (mobile_sn, name, value, at) VALUES ($1, $2, $3, $4) "
                             "ON CONFLICT (mobile_sn, name) DO UPDATE SET value = excluded.value, at = excluded.at",
                             {mobileSn, name, value, UtcTimestamp()}) ||
      !transaction.Commit()) {
    return DatabaseFail(subject, "storing item " + Quoted(name));
  }
  return true;
}

bool QarnStore::LinkPhyNo(const std::string& imei, const std::string& mobileSn) {
  if (!Start(mobileSn, "LinkPhyNo")) return false;
  const std::string subject = UnitSubject(mobileSn);
  // The IMEI is validated before any transaction starts.
  if (!IsValidImei(imei)) return Fail(subject, "IMEI " + Quoted(imei) + " is not 15 digits with a valid check digit");
  WriteTransaction transaction(*m_connection);
  Unit unit;
  std::string holder;
  if (!BeginOnUnit(transaction, mobileSn, unit)) return false;
  if (!OtherHolder("imei", imei, mobileSn, holder)) return false;
  if (!holder.empty()) return Fail(subject, "IMEI " + imei + " is linked to unit " + holder);
  // Bind claims the pool row if it is free and sets the unit's imei, imei_linked marks the link,
  // and all three commit together.
  if (!Bind({"imei_pool", "imei", "IMEI"}, mobileSn, imei) ||
      !m_connection->Execute("UPDATE units SET imei_linked = 1 WHERE mobile_sn = $1", {mobileSn}) ||
      !transaction.Commit()) {
    return DatabaseFail(subject, "linking IMEI " + imei);
  }
  return true;
}

bool QarnStore::CheckUnique(const std::string& mobileSn, const std::string& name, const std::string& value,
                            bool& inUse) {
  if (!Start(mobileSn, "CheckUnique")) return false;
  const std::string subject = UnitSubject(mobileSn);
  if (name.empty() || value.empty()) return Fail(subject, "CheckUnique: item name and value are required");
  WriteTransaction transaction(*m_connection);
  Unit unit;
  std::string holder;
  if (!BeginOnUnit(transaction, mobileSn, unit)) return false;
  // A reservation takes precedence: other units' items are searched only when no reservation
  // exists.
  const std::string reserved = std::string("SELECT mobile_sn FROM reservations WHERE name = $1 AND value = $2") +
                               m_connection->ForUpdate();
  if (!Holder(reserved, {name, value}, holder)) return DatabaseFail(subject, "reading the reservations");
  if (holder.empty()) {
    // This unit's items are excluded, so its own earlier value does not count as in use.
    if (!Holder("SELECT mobile_sn FROM items WHERE name = $1 AND value = $2 AND mobile_sn <> $3", {name, value, mobileSn},
                holder)) {
      return DatabaseFail(subject, "reading the items");
    }
  }
  if (holder.empty()) {
    // Free: reserve it for this unit. A concurrent reservation of the same
    // value wins the insert; the second read then names its holder.
    if (!m_connection->Execute("INSERT INTO reservations (name, value, mobile_sn, at) VALUES ($1, $2, $3, $4) "
                               "ON CONFLICT (name, value) DO NOTHING",
                               {name, value, mobileSn, UtcTimestamp()}) ||
        !Holder(reserved, {name, value}, holder)) {
      return DatabaseFail(subject, "reserving the value");
    }
  }
  if (!transaction.Commit()) return DatabaseFail(subject, "committing the reservation");
  // inUse is false only when the holder is this unit. For example, a reservation held by this unit
  // gives false, while an item of unit B gives true and no reservation is made.
  inUse = holder != mobileSn;
  return true;
}

bool QarnStore::UploadResult(const std::string& mobileSn, bool pass, const std::string& station) {
  if (!Start(mobileSn, "UploadTestResult")) return false;
  const std::string subject = UnitSubject(mobileSn);
  const std::string now = UtcTimestamp();
  WriteTransaction transaction(*m_connection);
  // A result is kept even for a unit that failed before it was registered.
  if (!transaction.Begin() ||
      !m_connection->Execute(
          "INSERT INTO units (mobile_sn, registered_at) VALUES ($1, $2) ON CONFLICT (mobile_sn) DO NOTHING",
          {mobileSn, now}) ||
      !m_connection->Execute("INSERT INTO results (mobile_sn, pass, station, at) VALUES ($1, $2, $3, $4)",
                             {mobileSn, pass ? "1" : "0", station, now}) ||
      !transaction.Commit()) {
    return DatabaseFail(subject, "storing the test result");
  }
  return true;
}

}  // namespace zel::qarn
