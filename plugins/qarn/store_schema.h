#pragma once
// The store's tables, one text for both backends.
#include <string>

#include "store_connection.h"

namespace zel::qarn {

inline constexpr int kSchemaVersion = 1;

// Creates what is missing (idempotent, safe against other connections doing
// the same) and refuses a store written by a newer schema.
bool EnsureSchema(StoreConnection& connection, std::string& error);

}  // namespace zel::qarn
