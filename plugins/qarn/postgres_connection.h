#pragma once
// The store on a PostgreSQL server (a line of stations sharing one store),
// through libpq. Every wait is bounded: the connection attempt by
// connect_timeout, statements by statement_timeout, row locks by lock_timeout.
//
// A link lives as long as the program: when the server went away (restarted,
// connection dropped), a statement that fails outside a transaction is tried
// once more on a fresh connection.
#include <memory>
#include <string>

#include "store_connection.h"

typedef struct pg_conn PGconn;

namespace zel::qarn {

class PostgresConnection final : public StoreConnection {
 public:
  static constexpr const char* kConnectTimeoutSeconds = "10";
  static constexpr int kStatementTimeoutMs = 30000;
  static constexpr int kLockTimeoutMs = 15000;

  // Connects to a postgresql:// URI; null with `error` set on failure.
  static std::unique_ptr<PostgresConnection> Open(const std::string& uri, std::string& error);
  ~PostgresConnection() override;

  bool Execute(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows) override;
  bool ExecuteScript(const std::string& sql) override;
  bool BeginWrite() override { return ExecuteScript("BEGIN"); }
  bool LockSchema() override;
  bool EnsureConnected() override;
  const char* ForUpdate() const override { return " FOR UPDATE"; }
  const char* ForUpdateSkipLocked() const override { return " FOR UPDATE SKIP LOCKED"; }
  const char* SerialKeyType() const override { return "BIGSERIAL PRIMARY KEY"; }

 private:
  explicit PostgresConnection(PGconn* connection, const std::string& uri);
  bool Configure();
  bool ExecuteOnce(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows);
  bool ExecuteScriptOnce(const std::string& sql);
  template <typename Statement>
  bool WithReconnect(Statement&& statement);

  PGconn* m_pConn;
};

// The URI without its password, for messages.
std::string UriWithoutPassword(const std::string& uri);

}  // namespace zel::qarn
