/*
 * Finds the operation whose name matches ignoring case and returns its spelling from
 * kRefusableOperations.
 */
#include "store_operations.h"

#include <strings.h>

namespace zel::qarn {

std::string CanonicalOperation(const std::string& name) {
  for (const char* operation : kRefusableOperations) {
    if (strcasecmp(operation, name.c_str()) == 0) return operation;
  }
  return {};
}

}  // namespace zel::qarn
