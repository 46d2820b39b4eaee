/*
 * Wraps getenv, copying the value so that an unset variable (nullopt) stays distinct from one set
 * to "".
 */
#include "platform/environment.h"

#include <cstdlib>

namespace zel {

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string EnvironmentText(const std::string& name) { return EnvironmentValue(name).value_or(std::string()); }

}  // namespace zel
