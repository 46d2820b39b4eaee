/*
 * Runs one accepted TCP connection of a simulated terminal on the shared epoll loop. It records
 * every byte received and sent, passes received bytes to OnReceived, and buffers replies until the
 * socket takes them. Start is called once after construction: it registers the descriptor and
 * calls OnStarted. Close, reached from read or send failures too, calls OnClosing, logs the close
 * and then calls onClosed. Delayed replies stay in order through m_lastDue and look the connection
 * up by id when their timer fires.
 */
#include "sim_connection.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/socket.h"

namespace zel::termsim {

CSimConnection::CSimConnection(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer,
                               std::string service, std::string title)
    : m_ctx(ctx),
      m_fd(fd),
      m_id(id),
      m_terminal(terminal),
      m_peer(std::move(peer)),
      m_service(std::move(service)),
      m_title(std::move(title)) {}

// A connection destroyed without Close still leaves the loop and releases its descriptor, but it
// raises no close event and does not call onClosed.
CSimConnection::~CSimConnection() {
  if (m_fd >= 0) {
    if (m_registered) m_ctx.loop.Remove(m_fd);
    close(m_fd);
  }
}

bool CSimConnection::Start() {
  CSimTerminal& t = Terminal();
  m_ctx.recorder.BeginConnection(m_id, m_title + " terminal " + std::to_string(t.index) + " " +
                                           FormatIpv4Host(t.address) + " peer " + m_peer);
  m_ctx.Event(t, m_service + "_connect", {{"peer", m_peer}, {"connection", m_id}},
              m_title + " " + std::to_string(m_id) + " from " + m_peer);
  // EPOLLOUT is added only while unsent output is pending (see Flush).
  if (!m_ctx.loop.Add(m_fd, EPOLLIN | EPOLLRDHUP, [this](std::uint32_t ev) { OnEvents(ev); })) {
    Close("cannot watch the connection", false);
    return false;
  }
  m_registered = true;
  OnStarted();
  // OnStarted may already have closed the connection, and Start then reports failure.
  return !IsClosed();
}

void CSimConnection::OnEvents(std::uint32_t events) {
  if (m_fd < 0) return;
  // Hang-up and error are handled by reading, so recv's 0 or error return turns them into a Close
  // with a reason.
  if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) ReadAvailable();
  // m_fd is checked again because reading may have closed the connection.
  if (m_fd >= 0 && (events & EPOLLOUT)) Flush();
}

void CSimConnection::ReadAvailable() {
  std::uint8_t buffer[65536];
  // Bounded per wake-up so one busy connection does not starve the others.
  for (int round = 0; round < 16 && m_fd >= 0; ++round) {
    const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      m_ctx.recorder.Tcp(m_id, m_ctx.report.NowMs(), true, buffer, static_cast<std::size_t>(n));
      OnReceived(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      Close("closed by the peer", false);
      return;
    }
    // A retry after EINTR still counts against the 16 rounds.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    Close(std::string("receive failed: ") + std::strerror(errno), false);
    return;
  }
}

// A reply with delay 1000 is due at now+1000. A reply with delay 0 sent right after it gets the
// same due time and is appended after it instead of overtaking it. Only a reply whose due time is
// not after now is appended at once.
void CSimConnection::SendBytes(const std::string& bytes, std::uint32_t delayMs) {
  if (m_fd < 0 || bytes.empty()) return;
  const std::uint64_t now = TickMs();
  std::uint64_t due = now + delayMs;
  if (due < m_lastDue) due = m_lastDue;  // never overtake a reply queued earlier
  if (due <= now) {
    Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return;
  }
  m_lastDue = due;
  // The timer holds the context, the id and a copy of the bytes. If the lookup finds no
  // connection, or finds a closed one, the reply is dropped.
  CSimContext& ctx = m_ctx;
  const std::uint64_t id = m_id;
  ctx.loop.After(static_cast<std::uint32_t>(due - now), [&ctx, id, bytes] {
    if (CSimConnection* connection = ctx.findSession(id)) {
      connection->Append(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
  });
}

void CSimConnection::Append(const std::uint8_t* data, std::size_t length) {
  if (m_fd < 0) return;
  m_ctx.recorder.Tcp(m_id, m_ctx.report.NowMs(), false, data, length);
  // The limit covers the unsent bytes plus the new ones. The bytes are recorded before the check,
  // so the capture shows the reply that closed the connection.
  if (m_out.size() - m_outPos + length > kMaxPendingOutput) {
    Close("the peer does not read its replies", false);
    return;
  }
  m_out.insert(m_out.end(), data, data + length);
  Flush();
}

void CSimConnection::Flush() {
  while (m_fd >= 0 && m_outPos < m_out.size()) {
    const ssize_t n = send(m_fd, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL);
    if (n > 0) {
      m_outPos += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Close(std::string("send failed: ") + std::strerror(errno), false);
    return;
  }
  if (m_fd < 0) return;
  // Once everything is sent, the buffer is reset so it does not grow from one reply to the next.
  if (m_outPos == m_out.size()) {
    m_out.clear();
    m_outPos = 0;
  }
  const bool want = m_outPos < m_out.size();
  // The epoll registration changes only when the need to write flips, and never for a descriptor
  // that has left the loop.
  if (want != m_wantWrite && m_registered) {
    m_wantWrite = want;
    m_ctx.loop.Modify(m_fd, EPOLLIN | EPOLLRDHUP | (want ? EPOLLOUT : 0u));
  }
}

void CSimConnection::BadInput(const std::string& what) {
  ++m_badInputs;
  // Every bad input is counted and reported in the close event, but only the first
  // kMaxBadInputEvents produce their own events.
  if (m_badInputs <= kMaxBadInputEvents) {
    m_ctx.Event(Terminal(), "bad_input", {{"connection", m_id}, {"what", what}}, "bad input: " + what);
  }
}

void CSimConnection::Close(const std::string& why, bool reset) {
  // Later calls return here, so a connection is closed and reported once. With reset, SO_LINGER
  // zero makes close send an RST instead of a normal shutdown. onClosed is called last, after the
  // event.
  if (m_fd < 0) return;
  OnClosing();
  if (reset) {
    linger lin{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lin, sizeof lin);
  }
  if (m_registered) m_ctx.loop.Remove(m_fd);
  m_registered = false;
  close(m_fd);
  m_fd = -1;
  m_ctx.recorder.EndConnection(m_id, why);
  nlohmann::json fields = {{"connection", m_id}, {"why", why}, {"bytes_in", m_bytesIn}};
  if (m_badInputs > 0) fields["bad_inputs"] = m_badInputs;
  m_ctx.Event(Terminal(), m_service + (reset ? "_reset" : "_close"), fields,
              m_title + " " + std::to_string(m_id) + (reset ? " reset: " : " closed: ") + why);
  if (onClosed) onClosed(m_id);
}

}  // namespace zel::termsim
