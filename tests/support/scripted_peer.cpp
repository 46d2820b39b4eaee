/*
 * Acts as a loopback TCP peer that replies to a client through a test-supplied handler. The
 * constructor binds and listens, and ServeFrames or ServeText picks the mode and starts one thread
 * running Serve. Serve handles one connection at a time and passes received bytes to HandleBytes,
 * which cuts them into HDLC frames or CR-ended lines, records them and sends the handler's
 * replies. m_mx guards the records and every send, so SendRaw, called from the test thread, never
 * interleaves with a reply. The destructor stops the thread through a self-pipe.
 */
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "transport/hdlc_codec.h"

namespace zel::test {

CScriptedPeer::CScriptedPeer() {
  // Any failure here leaves m_listenFd at -1, so IsListening reports false and Serve returns at
  // once.
  if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick a free port; getsockname below reads the port that was chosen.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return;
  }
  m_listenFd = fd;
  m_port = ntohs(addr.sin_port);
}

CScriptedPeer::~CScriptedPeer() {
  if (m_stopPipe[1] >= 0) {
    const char stop = 1;
    // One byte on the pipe wakes Serve's poll, which exits its loop; joining before closing
    // ensures the thread never polls a closed descriptor.
    [[maybe_unused]] ssize_t n = ::write(m_stopPipe[1], &stop, 1);
  }
  if (m_thread.joinable()) m_thread.join();
  if (m_listenFd >= 0) ::close(m_listenFd);
  for (int fd : m_stopPipe)
    if (fd >= 0) ::close(fd);
}

void CScriptedPeer::ServeFrames(FrameHandler handler) {
  m_textMode = false;
  // The mode and handler are set before the thread starts, and thread creation makes them visible
  // to Serve.
  m_frameHandler = std::move(handler);
  m_thread = std::thread([this] { Serve(); });
}

void CScriptedPeer::ServeText(TextHandler handler) {
  m_textMode = true;
  m_textHandler = std::move(handler);
  m_thread = std::thread([this] { Serve(); });
}

bool CScriptedPeer::SendRaw(const std::string& bytes) {
  // The client may have connected before this thread accepted it.
  int fd = m_clientFd;
  // Polls every 10 ms, 500 times at most, giving the 5 s bound.
  for (int waited = 0; fd < 0 && waited < 5000; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = m_clientFd;
  }
  return fd >= 0 && SendAll(fd, bytes.data(), bytes.size());
}

std::vector<PeerBytes> CScriptedPeer::ReceivedFrames() const {
  std::lock_guard lock(m_mx);
  return m_frames;
}

std::vector<std::string> CScriptedPeer::ReceivedCommands() const {
  std::lock_guard lock(m_mx);
  return m_commands;
}

bool CScriptedPeer::SendAll(int fd, const void* data, std::size_t length) {
  // Holding m_mx across the whole loop keeps each message contiguous; MSG_NOSIGNAL turns a closed
  // client into a failed send instead of SIGPIPE.
  std::lock_guard lock(m_mx);
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (length > 0) {
    const ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

void CScriptedPeer::Serve() {
  if (m_listenFd < 0) return;
  int client = -1;
  for (;;) {
    // The second slot watches the listening socket only while no client is connected, so a second
    // client waits in the backlog until the first one closes.
    pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {client >= 0 ? client : m_listenFd, POLLIN, 0}};
    // The 1000 ms timeout only loops around again; the stop pipe is what ends the loop.
    if (::poll(fds, 2, 1000) < 0) break;
    if (fds[0].revents != 0) break;
    if (fds[1].revents == 0) continue;
    if (client < 0) {
      client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Drops any partial frame or line left by the previous client.
        m_pending.clear();
        m_clientFd = client;
        ++m_connections;
      }
      continue;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) {  // the client closed: wait for the next connection
      m_clientFd = -1;
      ::close(client);
      client = -1;
      continue;
    }
    HandleBytes(client, buffer, static_cast<std::size_t>(n));
  }
  m_clientFd = -1;
  if (client >= 0) ::close(client);
}

void CScriptedPeer::HandleBytes(int fd, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t byte = data[i];
    if (m_textMode) {
      // "AT\r\n" yields the command "AT": the CR ends it and the LF arrives with m_pending empty,
      // so it is dropped; an LF in the middle of a line is kept.
      if (byte == '\n' && m_pending.empty()) continue;  // LF of a CR LF end
      if (byte != '\r') {
        m_pending.push_back(byte);
        continue;
      }
      const std::string command(m_pending.begin(), m_pending.end());
      m_pending.clear();
      {
        std::lock_guard lock(m_mx);
        m_commands.push_back(command);
      }
      bool first = true;
      // The handler runs without m_mx held; only the record push and each SendAll lock.
      for (const std::string& chunk : m_textHandler(command)) {
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(CHUNK_PAUSE_MS));
        first = false;
        SendAll(fd, chunk.data(), chunk.size());
      }
      continue;
    }
    if (byte != kHdlcFlag) {
      m_pending.push_back(byte);
      continue;
    }
    // Fewer than 3 bytes between flags, as with the first flag or two adjacent flags, are dropped
    // without decoding.
    if (m_pending.size() < 3) continue;  // a leading flag
    PeerBytes payload(m_pending.size());
    payload.resize(HdlcDecode(m_pending.data(), m_pending.size(), payload.data()));
    m_pending.clear();
    // A decode that yields no bytes is neither recorded nor passed to the handler.
    if (payload.empty()) continue;
    {
      std::lock_guard lock(m_mx);
      m_frames.push_back(payload);
    }
    for (const PeerBytes& reply : m_frameHandler(payload)) {
      PeerBytes frame(HdlcEncodedBound(reply.size()));
      frame.resize(HdlcEncode(reply.data(), reply.size(), frame.data(), true));
      SendAll(fd, frame.data(), frame.size());
    }
  }
}

}  // namespace zel::test
