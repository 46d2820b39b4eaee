#include "engine/position_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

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
  const char* env = std::getenv("ZEL_LOG_DIR");
  if (env != nullptr && *env != '\0') {
    std::string root(env);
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
  // O_APPEND: earlier runs' lines stay and every write lands at the end.
  // 0644 so the operator can follow the file while a run writes it.
  m_fd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return m_fd >= 0;
}

void CPositionLog::Log(const char* format, ...) {
  if (m_strPending.size() > FLUSH_THRESHOLD) Flush();

  char message[MESSAGE_LIMIT];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  // Empty, failed or truncated formatting: drop the line rather than log a stub.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(message)) return;

  m_strPending += FormatLocalTime(std::time(nullptr), "%Y%m%d-%H:%M:%S: ");
  // n, not strlen: a device reply formatted with %c may hold a zero byte.
  m_strPending.append(message, static_cast<std::size_t>(n));
  if (!EndsWithCrLf(m_strPending)) m_strPending += "\r\n";
}

void CPositionLog::Flush() {
  if (m_strPending.empty()) return;
  if (m_fd >= 0) {
    const char* data = m_strPending.data();
    std::size_t left = m_strPending.size();
    while (left > 0) {
      ssize_t written = ::write(m_fd, data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;  // write failures are ignored: the run goes on
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  m_strPending.clear();
}

void CPositionLog::Close() {
  Flush();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

}  // namespace zel
