#pragma once
// A position run's buffered plain-text log.
//
// One-click mode: <temp>/ZelUpgradeLog.txt. Multi-position mode:
// <log root>/<%Y-%m-%d>/Pos<n>.txt, log root = $ZEL_LOG_DIR or <state>/DownloadLog/.
// Lines: "%Y%m%d-%H:%M:%S: " + message + CRLF; written when more than 511
// characters are pending and at close.
#include <cstdio>
#include <string>

namespace zel {

class CPositionLog {
 public:
  CPositionLog() = default;
  ~CPositionLog();
  CPositionLog(const CPositionLog&) = delete;
  CPositionLog& operator=(const CPositionLog&) = delete;

  // oneClick selects the file location (the download manager's mode flag).
  bool Open(int position, bool oneClick);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Flush();
  void Close();

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_strPath; }
  int Position() const { return m_nPosition; }

  // Where logs go (for tests and the windows).
  static std::string LogRoot();
  static std::string OneClickLogPath();

 private:
  int m_fd = -1;
  std::string m_strPending;
  std::string m_strPath;
  int m_nPosition = 0;
};

}  // namespace zel
