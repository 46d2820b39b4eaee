/*
 * ScopedTimeScale writes the pause and time-out scale variables through a ScopedEnv and makes the
 * clock reread them. On destruction it restores the old values and rereads them. CapturedLog
 * points ZEL_LOG_DIR into a temporary directory before it opens the log. Its Lines closes the log
 * once, splits the file at CR LF and strips each time prefix. It caches the result, so anything
 * logged afterwards is not seen.
 */
#include "support/diag_test_env.h"

#include <algorithm>
#include <regex>

#include "platform/clock.h"

namespace zel::test {

ScopedTimeScale::ScopedTimeScale(const std::string& pauseScale, const std::string& timeoutScale) {
  m_env.emplace();
  m_env->Set("ZEL_TIME_SCALE", pauseScale);
  m_env->Set("ZEL_TIMEOUT_SCALE", timeoutScale);
  ReloadTimeScale();
}

ScopedTimeScale::~ScopedTimeScale() {
  m_env.reset();  // the previous values first, then the scale read from them
  ReloadTimeScale();
}

void ScopedTimeScale::SetTimeoutScale(const std::string& timeoutScale) {
  m_env->Set("ZEL_TIMEOUT_SCALE", timeoutScale);
  ReloadTimeScale();
}

CapturedLog::CapturedLog() {
  m_env.Set("ZEL_LOG_DIR", m_dir.Path() + "logs");
  m_log.Open(0, false);
}

std::vector<std::string> CapturedLog::Lines() {
  // The lines are cached after the first call, which also closed the log.
  if (m_bRead) return m_lines;
  m_log.Close();
  m_bRead = true;
  // The prefix is eight digits, a dash, hh:mm:ss, then a colon and a space.
  static const std::regex prefix(R"(^\d{8}-\d{2}:\d{2}:\d{2}: )");
  const std::string content = ReadFileBytes(m_log.Path());
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) end = content.size();
    m_lines.push_back(std::regex_replace(content.substr(start, end - start), prefix, ""));
    // A final line without CR LF ends at the file end. A trailing CR LF adds no empty entry, since
    // start then passes the size.
    start = end + 2;
  }
  return m_lines;
}

int CapturedLog::Count(const std::string& line) {
  // Counting reads through Lines, so it closes the log as well.
  const std::vector<std::string> lines = Lines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace zel::test
