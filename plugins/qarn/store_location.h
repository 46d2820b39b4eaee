#pragma once
// Which store a link or the admin command opens.
//
//   1. An explicit choice (QARN_STORE, or zel-qarn's --store): a postgresql://
//      (or postgres://) URI names a server, anything else a SQLite file.
//   2. Otherwise the link's server address (the QARN_IP setting handed to Init)
//      when it is a postgresql:// URI; an IP address there is meant for the
//      real factory system and is ignored.
//   3. Otherwise the station's SQLite file $XDG_STATE_HOME/zel/qarn.db
//      (~/.local/state/zel/qarn.db), its directory created when missing.
#include <memory>
#include <string>

#include "store_connection.h"

namespace zel::qarn {

inline constexpr const char* kStoreEnvironmentVariable = "QARN_STORE";

struct StoreLocation {
  bool bPostgres = false;
  std::string target;  // URI or file path
};

StoreLocation ChooseStore(const std::string& explicitChoice, const std::string& serverAddress);
// QARN_STORE, or empty.
std::string StoreFromEnvironment();

// Opens the store and makes sure its tables exist; null with `error` set.
std::unique_ptr<StoreConnection> OpenStore(const StoreLocation& location, std::string& error);

}  // namespace zel::qarn
