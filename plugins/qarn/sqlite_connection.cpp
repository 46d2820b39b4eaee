#include "sqlite_connection.h"

#include <sqlite3.h>

#include <cstdlib>

namespace zel::qarn {

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the message comes from that
    // handle when there is one and from the generic text for rc otherwise. Closing a null handle
    // does nothing.
    error = "SQLite store " + path + ": cannot open: " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteConnection> connection(new SqliteConnection(db, path));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // synchronous=FULL: a hand-out that was committed must survive a power cut,
  // or the same IMEI could be handed out again after it.
  if (!connection->ExecuteScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;")) {
    error = connection->Description() + ": " + connection->LastError();
    return nullptr;
  }
  return connection;
}

SqliteConnection::SqliteConnection(sqlite3* db, const std::string& path) : m_pDb(db) {
  m_strDescription = "SQLite store " + path;
}

SqliteConnection::~SqliteConnection() { sqlite3_close(m_pDb); }

bool SqliteConnection::Fail() {
  m_strLastError = sqlite3_errmsg(m_pDb);
  return false;
}

bool SqliteConnection::ExecuteScript(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  m_strLastError = message != nullptr ? message : sqlite3_errmsg(m_pDb);
  sqlite3_free(message);
  return false;
}

bool SqliteConnection::Execute(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_pDb, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    return Fail();
  }
  // Parameters are named $1, $2, ...: bind each by the number in its name.
  const int count = sqlite3_bind_parameter_count(statement);
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(statement, i);
    // A name such as "$2" yields index 2, which selects params[1]. A name that is null, does not
    // start with '$', or has no number yields 0 and is rejected below. SQLite gives every use of
    // the same name one index, so "$1" written twice needs only one value.
    const long index = name != nullptr && name[0] == '$' ? std::strtol(name + 1, nullptr, 10) : 0;
    if (index < 1 || index > static_cast<long>(params.size())) {
      sqlite3_finalize(statement);
      m_strLastError = "statement parameter " + std::string(name != nullptr ? name : "?") + " has no value";
      return false;
    }
    const SqlValue& value = params[static_cast<std::size_t>(index - 1)];
    // SQLITE_TRANSIENT makes SQLite copy the text when it is bound. An empty optional binds SQL
    // NULL.
    const int bound = value ? sqlite3_bind_text(statement, i, value->data(), static_cast<int>(value->size()),
                                                SQLITE_TRANSIENT)
                            : sqlite3_bind_null(statement, i);
    if (bound != SQLITE_OK) {
      sqlite3_finalize(statement);
      return Fail();
    }
  }
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    // Without a row buffer the statement still runs to the end, so a write takes full effect.
    if (rows == nullptr) continue;
    SqlRow row;
    const int columns = sqlite3_column_count(statement);
    for (int c = 0; c < columns; ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      // sqlite3_column_text returns null only for SQL NULL. Numbers come back as their text form,
      // and the byte count is read after that conversion, so the length matches the text.
      if (text == nullptr) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                     static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
      }
    }
    rows->push_back(std::move(row));
  }
  if (step != SQLITE_DONE) {
    // The message is read before finalizing, while it still belongs to the failed step.
    Fail();
    sqlite3_finalize(statement);
    return false;
  }
  sqlite3_finalize(statement);
  return true;
}

}  // namespace zel::qarn
