#pragma once
// The store in one SQLite file (one station): WAL mode, so readers never wait
// for the writer, and a busy time-out, so a writer waits a bounded time for
// another position's transaction instead of failing at once.
#include <memory>
#include <string>

#include "store_connection.h"

struct sqlite3;

namespace zel::qarn {

class SqliteConnection final : public StoreConnection {
 public:
  // How long a writer waits for the database lock.
  static constexpr int kBusyTimeoutMs = 15000;

  // Opens (creating when missing) the file; null with `error` set on failure.
  static std::unique_ptr<SqliteConnection> Open(const std::string& path, std::string& error);
  ~SqliteConnection() override;

  bool Execute(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows) override;
  bool ExecuteScript(const std::string& sql) override;
  bool BeginWrite() override { return ExecuteScript("BEGIN IMMEDIATE"); }
  bool LockSchema() override { return true; }  // BEGIN IMMEDIATE already excludes other writers
  bool EnsureConnected() override { return true; }
  const char* ForUpdate() const override { return ""; }
  const char* ForUpdateSkipLocked() const override { return ""; }
  const char* SerialKeyType() const override { return "INTEGER PRIMARY KEY"; }

 private:
  explicit SqliteConnection(sqlite3* db, const std::string& path);
  bool Fail();

  sqlite3* m_pDb;
};

}  // namespace zel::qarn
