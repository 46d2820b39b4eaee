#include "engine/position_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/environment.h"
#include "platform/paths.h"

namespace zel {
namespace {

std::string FormatLocalTime(std::time_t when, const char* format) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof(buffer), format, &local);
  return std::string(buffer, n);
}

bool EndsWithCrLf(const std::string& text) {
  return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

}  // namespace

CPositionLog::~CPositionLog() { Close(); }

std::string CPositionLog::LogRoot() {
  std::string root = EnvironmentText("ZEL_LOG_DIR");
  if (!root.empty()) {
    if (root.back() != '/') root.push_back('/');
    return root;
  }
  return StateDirectory() + "DownloadLog/";
}

std::string CPositionLog::OneClickLogPath() { return TempDirectory() + "ZelUpgradeLog.txt"; }

std::string CPositionLog::MultiPositionLogPath(int position, std::time_t when) {
  return LogRoot() + FormatLocalTime(when, "%Y-%m-%d/") + "Pos" + std::to_string(position + 1) +
         ".txt";
}

bool CPositionLog::Open(int position, bool oneClick) {
  if (IsOpen()) Close();  // lines logged before a first Open go to the new file
  m_nPosition = position;
  if (oneClick) {
    m_strPath = OneClickLogPath();
    if (!MakeDirectories(TempDirectory())) return false;
  } else {
    // The date directory is taken at open time: a run that passes midnight
    // stays in the file it started in; the next run starts a new directory.
    m_strPath = MultiPositionLogPath(position, std::time(nullptr));
    if (!MakeDirectories(m_strPath.substr(0, m_strPath.rfind('/') + 1))) return false;
  }
  // Earlier runs' lines stay; every write lands at the end.
  return m_File.Open(m_strPath);
}

void CPositionLog::Log(const char* format, ...) {
  if (m_strPending.size() > FLUSH_THRESHOLD) Flush();

  char message[MESSAGE_LIMIT];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // Failed or truncated formatting: drop the line rather than log a stub.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof(message)) return;
  // n, not strlen: a device reply formatted with %c may hold a zero byte.
  Append(std::string_view(message, static_cast<std::size_t>(n)));
}

void CPositionLog::Line(std::string_view text) {
  if (m_strPending.size() > FLUSH_THRESHOLD) Flush();
  if (text.size() < MESSAGE_LIMIT) Append(text);
}

void CPositionLog::Append(std::string_view message) {
  if (message.empty()) return;  // an empty line says nothing
  m_strPending += FormatLocalTime(std::time(nullptr), "%Y%m%d-%H:%M:%S: ");
  m_strPending.append(message);
  if (!EndsWithCrLf(m_strPending)) m_strPending += "\r\n";
}

void CPositionLog::Flush() {
  if (m_strPending.empty()) return;
  m_File.Append(m_strPending);  // a failed write is ignored: the run goes on
  m_strPending.clear();
}

void CPositionLog::Close() {
  Flush();
  m_File.Close();
}

}  // namespace zel
