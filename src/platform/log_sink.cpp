#include "platform/log_sink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace zel {

void LogLine(ILogSink* sink, const char* format, ...) {
  if (sink == nullptr) return;
  char line[ILogSink::kLineLimit];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  sink->Line(std::string_view(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1)));
}

}  // namespace zel
