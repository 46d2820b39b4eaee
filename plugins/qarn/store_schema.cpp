/*
 * Builds the schema script by filling in the backend's key type and the version number. It runs
 * the script and reads the stored version in one write transaction with the schema lock held. A
 * store whose recorded version is newer than kSchemaVersion is refused. Because every statement
 * uses IF NOT EXISTS or ON CONFLICT DO NOTHING, running the script again on an existing store
 * changes nothing, and the version first written is kept.
 */
#include "store_schema.h"

#include <cstdlib>

namespace zel::qarn {
namespace {

// {{SERIAL}} is the backend's auto-numbered key. Identity values are unique
// per unit; a pool row with a null mobile_sn is free.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS qarn_meta (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS units (
  mobile_sn     TEXT PRIMARY KEY,
  board_sn      TEXT UNIQUE,
  phy_type      INTEGER NOT NULL DEFAULT 0,
  imei          TEXT UNIQUE,
  mac           TEXT UNIQUE,
  workstate     TEXT NOT NULL DEFAULT 'open',
  link_kind     INTEGER,
  imei_linked   INTEGER NOT NULL DEFAULT 0,
  registered_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS imei_pool (
  imei      TEXT PRIMARY KEY,
  mobile_sn TEXT,
  taken_at  TEXT
);
CREATE INDEX IF NOT EXISTS imei_pool_free ON imei_pool (imei) WHERE mobile_sn IS NULL;
CREATE TABLE IF NOT EXISTS mac_pool (
  mac       TEXT PRIMARY KEY,
  mobile_sn TEXT,
  taken_at  TEXT
);
CREATE INDEX IF NOT EXISTS mac_pool_free ON mac_pool (mac) WHERE mobile_sn IS NULL;
CREATE TABLE IF NOT EXISTS customized_info (
  seq    {{SERIAL}},
  name   TEXT NOT NULL UNIQUE,
  number INTEGER NOT NULL,
  value  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS items (
  mobile_sn TEXT NOT NULL,
  name      TEXT NOT NULL,
  value     TEXT NOT NULL,
  at        TEXT NOT NULL,
  PRIMARY KEY (mobile_sn, name)
);
CREATE TABLE IF NOT EXISTS reservations (
  name      TEXT NOT NULL,
  value     TEXT NOT NULL,
  mobile_sn TEXT NOT NULL,
  at        TEXT NOT NULL,
  PRIMARY KEY (name, value)
);
CREATE TABLE IF NOT EXISTS results (
  seq       {{SERIAL}},
  mobile_sn TEXT NOT NULL,
  pass      INTEGER NOT NULL,
  station   TEXT NOT NULL,
  at        TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS results_unit ON results (mobile_sn);
CREATE TABLE IF NOT EXISTS refusals (
  mobile_sn TEXT NOT NULL,
  operation TEXT NOT NULL,
  reason    TEXT NOT NULL,
  PRIMARY KEY (mobile_sn, operation)
);
INSERT INTO qarn_meta (name, value) VALUES ('schema', '{{VERSION}}') ON CONFLICT (name) DO NOTHING;
)sql";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

bool EnsureSchema(StoreConnection& connection, std::string& error) {
  const std::string script = Replace(Replace(kSchema, "{{SERIAL}}", connection.SerialKeyType()), "{{VERSION}}",
                                     std::to_string(kSchemaVersion));
  WriteTransaction transaction(connection);
  SqlRows rows;
  // Holding the write transaction and the schema lock makes a second connection doing the same
  // wait and then find the tables already there. Any failing step leaves the transaction to roll
  // back in its destructor.
  if (!transaction.Begin() || !connection.LockSchema() || !connection.ExecuteScript(script) ||
      !connection.Execute("SELECT value FROM qarn_meta WHERE name = 'schema'", {}, &rows) || !transaction.Commit()) {
    error = connection.Description() + ": cannot create the tables: " + connection.LastError();
    return false;
  }
  // A missing row or a null value counts as version 0, so it is accepted.
  const int version = rows.empty() || !rows[0][0] ? 0 : std::atoi(rows[0][0]->c_str());
  if (version > kSchemaVersion) {
    error = connection.Description() + ": written by a newer version (schema " + std::to_string(version) +
            ", this one knows " + std::to_string(kSchemaVersion) + ")";
    return false;
  }
  return true;
}

}  // namespace zel::qarn
