/*
 * Reads the verbosity level from the environment and formats printf-style lines in a stack buffer
 * for an ILogSink.
 */
#include "platform/log_sink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/environment.h"

namespace zel {

int LogVerbosity() {
  const std::string text = EnvironmentText("ZEL_LOG_VERBOSITY");
  char* end = nullptr;
  const long level = std::strtol(text.c_str(), &end, 10);
  // *end != '\0' rejects trailing text such as "2x"; levels above 9 are clamped, so "15" gives 9.
  if (text.empty() || *end != '\0' || level < 0) return 0;
  return level > 9 ? 9 : static_cast<int>(level);
}

void LogLine(ILogSink* sink, const char* format, ...) {
  if (sink == nullptr) return;
  char line[ILogSink::kLineLimit];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the untruncated length, so n is capped: a 1500-character line arrives as its
  // first 1023 characters.
  sink->Line(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)));
}

}  // namespace zel
