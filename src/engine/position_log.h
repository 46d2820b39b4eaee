#pragma once
// A position run's buffered plain-text log.
//
// One-click mode: <temp>/ZelUpgradeLog.txt. Multi-position mode:
// <log root>/<%Y-%m-%d>/Pos<n>.txt, log root = $ZEL_LOG_DIR or <state>/DownloadLog/.
// Lines: "%Y%m%d-%H:%M:%S: " + message + CRLF; written when more than 511
// characters are pending and at close. The log is a byte log: device bytes in
// a message are kept as given.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/file_write.h"
#include "platform/log_sink.h"

namespace zel {

class CPositionLog : public ILogSink {
 public:
  // A formatted message must be shorter than this, else it is dropped.
  static constexpr std::size_t MESSAGE_LIMIT = kLineLimit;
  // Pending text longer than this is written before the next line is added.
  static constexpr std::size_t FLUSH_THRESHOLD = 511;

  CPositionLog() = default;
  ~CPositionLog() override;
  CPositionLog(const CPositionLog&) = delete;
  CPositionLog& operator=(const CPositionLog&) = delete;

  // oneClick selects the file location (the run mode of the front end).
  // An open log is closed first. False when the directory or file cannot be
  // made; the log then stays closed and its lines are discarded.
  bool Open(int position, bool oneClick);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // ILogSink: one message as it is (dropped when empty or MESSAGE_LIMIT long).
  void Line(std::string_view text) override;
  // Writes the pending text and empties it (also when the write fails or the
  // log was never opened).
  void Flush();
  void Close();

  bool IsOpen() const { return m_File.IsOpen(); }
  const std::string& Path() const { return m_strPath; }
  int Position() const { return m_nPosition; }
  std::size_t PendingSize() const { return m_strPending.size(); }

  // Where logs go (for tests and the windows).
  static std::string LogRoot();
  static std::string OneClickLogPath();
  // <log root>/<date of `when`, local time>/Pos<position + 1>.txt
  static std::string MultiPositionLogPath(int position, std::time_t when);

 private:
  void Append(std::string_view message);

  CAppendFile m_File;
  std::string m_strPending;
  std::string m_strPath;
  int m_nPosition = 0;
};

}  // namespace zel
