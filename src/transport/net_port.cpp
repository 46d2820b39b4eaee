/*
 * Shared base of the TCP and UDP ports. The current socket is a shared pointer read and swapped
 * under m_mxSocket, so a reader keeps its socket alive while another thread replaces it. Error
 * codes and texts sit under m_mxError. Cancel, CReadScope and ConsumeCancel form a handshake by
 * which another thread ends a read in progress, and MakeNetPort picks the concrete port.
 */
#include "transport/net_port.h"

#include <cerrno>

#include "transport/tcp_port.h"
#include "transport/udp_port.h"

namespace zel {

INetPort::INetPort() = default;
INetPort::~INetPort() = default;

// A cancel is raised only while a read is in progress, and at most once. With no read it is
// dropped yet still returns true, so a caller that must reach a read repeats it.
bool INetPort::Cancel() {
  std::lock_guard lock(m_mxCancel);
  if (m_bReading && !m_bCancelPending) {
    m_bCancelPending = true;
    m_CancelEvent.Signal();
  }
  return true;
}

bool INetPort::IsOpen() const { return CurrentSocket() != nullptr; }

int INetPort::LastError() const {
  std::lock_guard lock(m_mxError);
  return m_nLastError;
}

std::string INetPort::LastErrorText() const {
  std::lock_guard lock(m_mxError);
  return m_strLastError;
}

int INetPort::LastWriteError() const {
  std::lock_guard lock(m_mxError);
  return m_nLastWriteError;
}

std::string INetPort::LastWriteErrorText() const {
  std::lock_guard lock(m_mxError);
  return m_strLastWriteError;
}

PortStats INetPort::Stats() const {
  PortStats s;
  s.writeCalls = m_nWriteCalls;
  s.readCalls = m_nReadCalls;
  s.sendCalls = m_nSendCalls;
  s.recvCalls = m_nRecvCalls;
  s.pollCalls = m_nPollCalls;
  s.bytesSent = m_nBytesSent;
  s.bytesReceived = m_nBytesReceived;
  s.reconnects = m_nReconnects;
  return s;
}

void INetPort::ResetStats() {
  for (auto* counter : {&m_nWriteCalls, &m_nReadCalls, &m_nSendCalls, &m_nRecvCalls,
                        &m_nPollCalls, &m_nBytesSent, &m_nBytesReceived, &m_nReconnects}) {
    *counter = 0;
  }
}

std::shared_ptr<CSocket> INetPort::CurrentSocket() const {
  std::lock_guard lock(m_mxSocket);
  return m_hSocket;
}

void INetPort::ReplaceSocket(std::shared_ptr<CSocket> socket) {
  std::shared_ptr<CSocket> old;
  {
    std::lock_guard lock(m_mxSocket);
    old = std::move(m_hSocket);
    m_hSocket = std::move(socket);
  }
  // The descriptor itself closes when its last user lets go of it.
  if (old) old->Shutdown();
}

// Lets a holder of an earlier CurrentSocket copy tell whether the socket has been replaced since.
bool INetPort::IsCurrent(const CSocket* socket) const {
  std::lock_guard lock(m_mxSocket);
  return m_hSocket.get() == socket;
}

void INetPort::SetError(int code, const char* text) {
  std::lock_guard lock(m_mxError);
  m_nLastError = code;
  m_strLastError = text;
}

// A write failure also becomes the general error, so LastError reports the latest failure of
// either kind.
void INetPort::SetWriteError(int code, const char* text) {
  std::lock_guard lock(m_mxError);
  m_nLastError = m_nLastWriteError = code;
  m_strLastError = m_strLastWriteError = text;
}

// Leaves the write error as it was.
void INetPort::ClearError() {
  std::lock_guard lock(m_mxError);
  m_nLastError = 0;
  m_strLastError.clear();
}

void INetPort::ClearWriteError() {
  std::lock_guard lock(m_mxError);
  m_nLastError = m_nLastWriteError = 0;
  m_strLastError.clear();
  m_strLastWriteError.clear();
}

INetPort::CReadScope::CReadScope(INetPort& port) : m_port(port) {
  std::lock_guard lock(m_port.m_mxCancel);
  m_port.m_bReading = true;
}

// Ending a read discards a cancel it never consumed, so a cancel aimed at one read cannot end the
// next.
INetPort::CReadScope::~CReadScope() {
  std::lock_guard lock(m_port.m_mxCancel);
  m_port.m_bReading = false;
  if (m_port.m_bCancelPending) {
    m_port.m_bCancelPending = false;
    m_port.m_CancelEvent.Reset();
  }
}

// True once per raised cancel; the event is reset so that the next wait is not ended by it.
bool INetPort::ConsumeCancel() {
  std::lock_guard lock(m_mxCancel);
  if (!m_bCancelPending) return false;
  m_bCancelPending = false;
  m_CancelEvent.Reset();
  return true;
}

std::unique_ptr<INetPort> MakeNetPort(int portType) {
  switch (portType) {
    case PORT_TYPE_UDP:
      return std::make_unique<CUdpPort>();
    case PORT_TYPE_TCP:
      return std::make_unique<CTcpPort>();
    default:
      return nullptr;
  }
}

bool IsConnectionInterrupted(int err) {
  return err == ECONNRESET || err == ECONNABORTED || err == EPIPE;
}

}  // namespace zel
