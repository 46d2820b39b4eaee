/*
 * Keeps one running copy per user. Acquire takes a non-blocking exclusive flock on the lock file
 * and keeps its descriptor open until destruction. Listen then serves the socket path, and
 * OnConnection runs the restore callback for each exact request line. AskFirstToRestore is the
 * second copy's side of that exchange. Call Listen only after Acquire has succeeded, because
 * Listen removes any socket file already there.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>

#include "platform/paths.h"

namespace zel {

CSingleInstance::CSingleInstance(const QString& directory, const QString& name, QObject* parent)
    : QObject(parent), m_strDirectory(directory), m_strName(name) {}

CSingleInstance::~CSingleInstance() {
  if (m_pServer != nullptr) m_pServer->close();
  if (m_nFd >= 0) close(m_nFd);  // releases the lock
}

CSingleInstance::Result CSingleInstance::Acquire() {
  if (!MakeDirectories(m_strDirectory.toStdString())) {
    // errno can be zero after a failed MakeDirectories; EACCES keeps Error() non-zero for this
    // failure.
    m_nError = errno != 0 ? errno : EACCES;
    return Result::Failed;
  }
  const QByteArray path = QFile::encodeName(LockPath());
  // O_CLOEXEC keeps the locked descriptor out of child processes, which would otherwise hold the
  // lock after this process ends.
  const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_nError = errno;
    return Result::Failed;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    // With LOCK_NB, EWOULDBLOCK means another process holds the lock; this is reported apart from
    // real errors.
    if (error == EWOULDBLOCK) return Result::AnotherRuns;
    m_nError = error;
    return Result::Failed;
  }
  m_nFd = fd;
  return Result::Acquired;
}

bool CSingleInstance::Listen(std::function<void()> onRestore) {
  m_OnRestore = std::move(onRestore);
  if (m_pServer == nullptr) {
    m_pServer = new QLocalServer(this);
    // Only the same user may connect to the socket.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &CSingleInstance::OnConnection);
  }
  // We hold the lock, so a socket file left there belongs to a copy that died.
  QLocalServer::removeServer(SocketPath());
  return m_pServer->listen(SocketPath());
}

void CSingleInstance::OnConnection() {
  while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto drain = [this, socket] {
      // Only the one request is understood; anything else is dropped.
      while (socket->canReadLine()) {
        // A line must equal "restore\n" exactly, newline included.
        if (socket->readLine(64) == RESTORE_REQUEST && m_OnRestore) m_OnRestore();
      }
      // More than 64 buffered bytes with no complete line aborts the connection, which bounds what
      // one client can queue.
      if (socket->bytesAvailable() > 64) socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, drain);
    drain();  // the request may have arrived with the connection
  }
}

bool CSingleInstance::AskFirstToRestore(int timeoutMs) const {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(RESTORE_REQUEST);
  const bool written = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
  // True means only that the request was written, not that the first copy restored its window.
  return written;
}

}  // namespace zel
