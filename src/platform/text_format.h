#pragma once
// printf-style text into a std::string of whatever length it needs.
#include <cstdarg>
#include <string>

namespace zel {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace zel
