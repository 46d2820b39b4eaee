#pragma once
// One running copy of the tool per user. The first copy holds an advisory lock
// on a file in the runtime directory (released by the kernel however the
// process ends, so a crash leaves no stale lock) and listens on a local socket
// beside it; a second copy finds the lock taken, asks the first over the socket
// to restore its window, and ends.
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

namespace zel {

class CSingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Result { Acquired, AnotherRuns, Failed };

  // `directory` ends with '/'; the lock and the socket are named after `name`.
  CSingleInstance(const QString& directory, const QString& name, QObject* parent = nullptr);
  ~CSingleInstance() override;

  // Takes the lock. Failed: `Error()` holds the errno value.
  Result Acquire();
  int Error() const { return m_nError; }

  // First copy: listen for hand-overs; `onRestore` runs on this object's thread.
  bool Listen(std::function<void()> onRestore);
  // Second copy: ask the first copy to restore its window. Bounded: false when
  // the first copy does not take the request within `timeoutMs`.
  bool AskFirstToRestore(int timeoutMs = 2000) const;

  QString LockPath() const { return m_strDirectory + m_strName + QStringLiteral(".lock"); }
  QString SocketPath() const { return m_strDirectory + m_strName + QStringLiteral(".sock"); }

  // The request a second copy sends.
  static constexpr const char* RESTORE_REQUEST = "restore\n";

 private:
  void OnConnection();

  QString m_strDirectory;
  QString m_strName;
  int m_nFd = -1;
  int m_nError = 0;
  QLocalServer* m_pServer = nullptr;
  std::function<void()> m_OnRestore;
};

}  // namespace zel
