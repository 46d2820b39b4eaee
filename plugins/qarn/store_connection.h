#pragma once
// One connection to the factory store, whichever database holds it. The store
// speaks one SQL for both backends: parameters are written $1, $2, ...; every
// value travels as text (or null) and every cell comes back as text (or null).
#include <optional>
#include <string>
#include <vector>

namespace zel::qarn {

using SqlValue = std::optional<std::string>;
using SqlRow = std::vector<SqlValue>;
using SqlRows = std::vector<SqlRow>;

class StoreConnection {
 public:
  virtual ~StoreConnection() = default;

  // Runs one statement; the rows it returns go to `rows` when given.
  virtual bool Execute(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows = nullptr) = 0;
  // Runs several statements without parameters.
  virtual bool ExecuteScript(const std::string& sql) = 0;
  // Starts a transaction that will write: it holds the database's write lock
  // from the start where the backend has one, so two writers never interleave.
  virtual bool BeginWrite() = 0;
  // Serialises schema creation between connections (inside a transaction).
  virtual bool LockSchema() = 0;
  // Restores a connection the server dropped; true when it is usable.
  virtual bool EnsureConnected() = 0;

  // Row-locking suffixes for SELECT inside a write transaction (empty where the
  // whole database is locked by BeginWrite).
  virtual const char* ForUpdate() const = 0;
  virtual const char* ForUpdateSkipLocked() const = 0;
  // Column type of an auto-numbered key.
  virtual const char* SerialKeyType() const = 0;

  bool Commit() { return ExecuteScript("COMMIT"); }
  void Rollback() { ExecuteScript("ROLLBACK"); }

  // Which store this is ("SQLite store /path", "PostgreSQL store postgresql://host/db").
  const std::string& Description() const { return m_strDescription; }
  // The database's text for the last failed call.
  const std::string& LastError() const { return m_strLastError; }

 protected:
  std::string m_strDescription;
  std::string m_strLastError;
};

// A write transaction rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(StoreConnection& connection) : m_connection(connection) {}
  ~WriteTransaction() {
    if (m_bOpen) m_connection.Rollback();
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool Begin() { return m_bOpen = m_connection.BeginWrite(); }
  // A commit that fails leaves nothing open behind it.
  bool Commit() {
    m_bOpen = false;
    if (m_connection.Commit()) return true;
    m_connection.Rollback();
    return false;
  }

 private:
  StoreConnection& m_connection;
  bool m_bOpen = false;
};

}  // namespace zel::qarn
