#pragma once
// Test surroundings of the diagnostic connection: protocol time scaled down,
// a position log in a scratch directory whose lines a test can read back.
#include <optional>
#include <string>
#include <vector>

#include "engine/position_log.h"
#include "support/temp_env.h"

namespace zel::test {

// Sets ZEL_TIME_SCALE (pauses) and ZEL_TIMEOUT_SCALE (time-outs) and reloads
// the clock's scale; the previous scale comes back on destruction.
class ScopedTimeScale {
 public:
  ScopedTimeScale(const std::string& pauseScale, const std::string& timeoutScale);
  ~ScopedTimeScale();
  void SetTimeoutScale(const std::string& timeoutScale);

 private:
  std::optional<ScopedEnv> m_env;
};

// A multi-position log under a scratch ZEL_LOG_DIR.
class CapturedLog {
 public:
  CapturedLog();
  CPositionLog& Log() { return m_log; }
  CPositionLog* Ptr() { return &m_log; }
  // Closes the log and returns its messages without the time prefix, one per
  // CR LF line end (a message with CR LF inside spans several entries).
  std::vector<std::string> Lines();
  // Number of entries equal to `line`.
  int Count(const std::string& line);

 private:
  TempDir m_dir;
  ScopedEnv m_env;
  CPositionLog m_log;
  bool m_bRead = false;
  std::vector<std::string> m_lines;
};

}  // namespace zel::test
