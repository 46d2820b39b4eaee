#pragma once
// The process environment: the one place that reads it, so every setting a
// variable can change (ZEL_*, XDG_*, TMPDIR, HOME) is found from here.
#include <optional>
#include <string>

namespace zel {

// The variable's value; nullopt when it is not set (an empty value is a value).
std::optional<std::string> EnvironmentValue(const std::string& name);
// The variable's value; empty when it is not set or set to "".
std::string EnvironmentText(const std::string& name);

}  // namespace zel
