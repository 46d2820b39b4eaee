/*
 * Runs the store's SQL on one libpq connection. Open connects, then Configure sets the session's
 * statement and lock timeouts; EnsureConnected resets a dropped connection and runs Configure
 * again, since a new session starts without them. Execute and ExecuteScript go through
 * WithReconnect, which retries a statement once on a fresh connection, only when it failed with
 * the connection gone and no transaction open. Failures leave a one-line reason in m_strLastError,
 * which Open folds into its error text.
 */
#include "postgres_connection.h"

#include <libpq-fe.h>

namespace zel::qarn {
namespace {

// A server's message ends with a line feed (and may carry more lines): keep it on one line.
std::string OneLine(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Trailing line feeds go first and inner ones become spaces, so "ERROR: x", a line feed,
  // "DETAIL: y" reads "ERROR: x DETAIL: y".
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text.empty() ? "unknown error" : text;
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

std::string UriWithoutPassword(const std::string& uri) {
  const std::size_t scheme = uri.find("://");
  if (scheme == std::string::npos) return uri;
  const std::size_t authorityEnd = uri.find_first_of("/?", scheme + 3);
  const std::size_t at = uri.rfind('@', authorityEnd == std::string::npos ? uri.size() : authorityEnd);
  std::string text = uri;
  if (at != std::string::npos && at > scheme) {
    const std::size_t colon = uri.find(':', scheme + 3);
    if (colon != std::string::npos && colon < at) text = uri.substr(0, colon) + uri.substr(at);
  }
  // A password can also be a query parameter.
  const std::size_t password = text.find("password=");
  if (password != std::string::npos && password > 0 && (text[password - 1] == '?' || text[password - 1] == '&')) {
    const std::size_t end = text.find('&', password);
    text = text.substr(0, password) + "password=***" + (end == std::string::npos ? "" : text.substr(end));
  }
  return text;
}

std::unique_ptr<PostgresConnection> PostgresConnection::Open(const std::string& uri, std::string& error) {
  // connect_timeout first: a value given in the URI replaces it.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {kConnectTimeoutSeconds, "zel-qarn", uri.c_str(), nullptr};
  // The last argument makes libpq read the whole URI given as dbname as a connection string; its
  // settings override application_name as well.
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (conn == nullptr) {
    error = "PostgreSQL store " + UriWithoutPassword(uri) + ": out of memory";
    return nullptr;
  }
  // Owned before the status check, so the destructor's PQfinish frees the connection on each
  // failing return below.
  std::unique_ptr<PostgresConnection> connection(new PostgresConnection(conn, uri));
  if (PQstatus(conn) != CONNECTION_OK) {
    error = connection->Description() + ": cannot connect: " + OneLine(PQerrorMessage(conn));
    return nullptr;
  }
  if (!connection->Configure()) {
    error = connection->Description() + ": " + connection->LastError();
    return nullptr;
  }
  return connection;
}

PostgresConnection::PostgresConnection(PGconn* connection, const std::string& uri) : m_pConn(connection) {
  m_strDescription = "PostgreSQL store " + UriWithoutPassword(uri);
  // "relation already exists, skipping" and the like would land on the program's stderr.
  PQsetNoticeProcessor(m_pConn, IgnoreNotice, nullptr);
}

PostgresConnection::~PostgresConnection() { PQfinish(m_pConn); }

bool PostgresConnection::Configure() {
  // Timeouts are session settings, lost with the session, so EnsureConnected runs this again after
  // a reset; it calls ExecuteScriptOnce so a failure here is not retried.
  return ExecuteScriptOnce("SET statement_timeout = " + std::to_string(kStatementTimeoutMs) +
                       "; SET lock_timeout = " + std::to_string(kLockTimeoutMs));
}

bool PostgresConnection::EnsureConnected() {
  if (PQstatus(m_pConn) == CONNECTION_OK) return true;
  PQreset(m_pConn);
  if (PQstatus(m_pConn) != CONNECTION_OK) {
    m_strLastError = "connection lost and not restored: " + OneLine(PQerrorMessage(m_pConn));
    return false;
  }
  return Configure();
}

// The advisory lock is transaction-scoped and held until commit or rollback, so callers take it
// after BeginWrite; stations creating the schema then queue behind one another.
bool PostgresConnection::LockSchema() {
  // Concurrent CREATE TABLE IF NOT EXISTS can still collide in the catalogue.
  return Execute("SELECT pg_advisory_xact_lock(7412901)", {}, nullptr);
}

// Runs `statement`; when it failed on a dropped connection and no
// transaction was open (so nothing of it can be half done), reconnects and runs it again.
template <typename Statement>
bool PostgresConnection::WithReconnect(Statement&& statement) {
  // Read before the statement runs: once the connection is bad, libpq reports the status as
  // unknown, so afterwards it could no longer tell whether a transaction was open.
  const bool idle = PQtransactionStatus(m_pConn) == PQTRANS_IDLE;
  if (statement()) return true;
  if (!idle || PQstatus(m_pConn) == CONNECTION_OK) return false;
  const std::string firstError = m_strLastError;
  if (!EnsureConnected()) {
    m_strLastError = firstError + "; " + m_strLastError;
    return false;
  }
  return statement();
}

bool PostgresConnection::ExecuteScript(const std::string& sql) {
  return WithReconnect([&] { return ExecuteScriptOnce(sql); });
}

bool PostgresConnection::Execute(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows) {
  return WithReconnect([&] { return ExecuteOnce(sql, params, rows); });
}

bool PostgresConnection::ExecuteScriptOnce(const std::string& sql) {
  PGresult* result = PQexec(m_pConn, sql.c_str());
  const ExecStatusType status = PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) m_strLastError = OneLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(m_pConn));
  PQclear(result);
  return ok;
}

bool PostgresConnection::ExecuteOnce(const std::string& sql, const std::vector<SqlValue>& params, SqlRows* rows) {
  if (rows != nullptr) rows->clear();
  std::vector<const char*> values;
  values.reserve(params.size());
  // An empty SqlValue becomes a null pointer, which libpq sends as SQL NULL; the pointers refer
  // into params, which outlive the call.
  for (const SqlValue& value : params) values.push_back(value ? value->c_str() : nullptr);
  // With null types, lengths and formats and result format 0, every parameter goes as text with
  // its type inferred by the server, and results come back as text.
  PGresult* result = PQexecParams(m_pConn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                  nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    m_strLastError = OneLine(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(m_pConn));
    PQclear(result);
    return false;
  }
  if (rows != nullptr) {
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    for (int r = 0; r < count; ++r) {
      SqlRow row;
      for (int c = 0; c < columns; ++c) {
        // PQgetvalue gives an empty string for NULL too, so the null flag is what tells them
        // apart.
        if (PQgetisnull(result, r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
        }
      }
      rows->push_back(std::move(row));
    }
  }
  PQclear(result);
  return true;
}

}  // namespace zel::qarn
