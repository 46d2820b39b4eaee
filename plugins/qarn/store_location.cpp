/*
 * Turns a store choice into a location and opens it. ChooseStore follows the order given in the
 * header. OpenStore opens the PostgreSQL or SQLite backend and then runs EnsureSchema. On any
 * failure it returns null and leaves the reason in error.
 */
#include "store_location.h"

#include "platform/environment.h"
#include "platform/paths.h"
#include "postgres_connection.h"
#include "sqlite_connection.h"
#include "store_schema.h"

namespace zel::qarn {
namespace {

bool IsPostgresUri(const std::string& text) {
  // rfind with position 0 only matches at the start, so this is a prefix test.
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

}  // namespace

std::string StoreFromEnvironment() { return EnvironmentText(kStoreEnvironmentVariable); }

StoreLocation ChooseStore(const std::string& explicitChoice, const std::string& serverAddress) {
  if (!explicitChoice.empty()) return {IsPostgresUri(explicitChoice), explicitChoice};
  if (IsPostgresUri(serverAddress)) return {true, serverAddress};
  return {false, StateDirectory() + "qarn.db"};
}

std::unique_ptr<StoreConnection> OpenStore(const StoreLocation& location, std::string& error) {
  std::unique_ptr<StoreConnection> connection;
  if (location.bPostgres) {
    connection = PostgresConnection::Open(location.target, error);
  } else {
    // The directory is created only for the default file. An explicit SQLite path must have an
    // existing directory.
    if (location.target == StateDirectory() + "qarn.db" && !MakeDirectories(StateDirectory())) {
      error = "SQLite store " + location.target + ": cannot create the directory " + StateDirectory();
      return nullptr;
    }
    connection = SqliteConnection::Open(location.target, error);
  }
  // When the schema check fails, the unique_ptr closes the connection as it goes out of scope.
  if (connection == nullptr || !EnsureSchema(*connection, error)) return nullptr;
  return connection;
}

}  // namespace zel::qarn
