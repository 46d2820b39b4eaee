#pragma once
// Where a component writes its diagnostic lines (a position's run log, for one).
// A small interface handed down to the code that logs, so a lower floor writes
// to the log of a higher one without knowing it.
#include <cstddef>
#include <string_view>

namespace zel {

class ILogSink {
 public:
  // A line must be shorter than this; LogLine cuts longer ones, a sink may drop them.
  static constexpr std::size_t kLineLimit = 1024;

  virtual ~ILogSink() = default;
  // One line without its line break.
  virtual void Line(std::string_view text) = 0;
};

// How much a run writes to its logs beyond what they always hold, from
// ZEL_LOG_VERBOSITY (a whole number; unset, empty or not a number: 0).
//   0  the steps' own lines
//   1  also every line of the terminal's shell exchange (LOG_VERBOSITY_TRAFFIC)
inline constexpr int LOG_VERBOSITY_TRAFFIC = 1;
int LogVerbosity();

// A printf-style line into `sink` (null: the line is dropped), cut to
// kLineLimit - 1 characters.
void LogLine(ILogSink* sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zel
