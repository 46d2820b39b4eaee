#pragma once
// A scripted device on 127.0.0.1 (ephemeral port) for tests of the diagnostic
// connection: it accepts TCP connections one after another and answers what
// it receives through a handler.
//
// Frame mode: the byte stream is cut at 0x7E flags, each valid HDLC frame is
// decoded and its payload handed to the handler; every payload the handler
// returns is sent back as one frame with a leading flag.
// Text mode: the stream is cut after each CR (an LF directly after it is
// skipped); the command text without the line end goes to the handler; the
// returned chunks are sent one by one with a short pause between them, so that
// the reader sees a reply in several pieces.
//
// Everything received is recorded (payloads or command texts) for the test to
// check what was sent. All waits are bounded; the destructor stops the thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {

using PeerBytes = std::vector<std::uint8_t>;

class CScriptedPeer {
 public:
  using FrameHandler = std::function<std::vector<PeerBytes>(const PeerBytes& payload)>;
  using TextHandler = std::function<std::vector<std::string>(const std::string& command)>;

  // Pause between two chunks of a text reply, real milliseconds.
  static constexpr int CHUNK_PAUSE_MS = 20;

  CScriptedPeer();
  ~CScriptedPeer();
  CScriptedPeer(const CScriptedPeer&) = delete;
  CScriptedPeer& operator=(const CScriptedPeer&) = delete;

  bool IsListening() const { return m_listenFd >= 0; }
  std::uint16_t Port() const { return m_port; }

  // Starts serving (call once, before the client connects).
  void ServeFrames(FrameHandler handler);
  void ServeText(TextHandler handler);

  // Sends bytes on the current connection now (an unsolicited line); waits up
  // to 5 s for a connection to be accepted.
  bool SendRaw(const std::string& bytes);

  std::vector<PeerBytes> ReceivedFrames() const;
  std::vector<std::string> ReceivedCommands() const;
  int Connections() const { return m_connections; }

 private:
  void Serve();
  void HandleBytes(int fd, const std::uint8_t* data, std::size_t length);
  bool SendAll(int fd, const void* data, std::size_t length);

  int m_listenFd = -1;
  std::uint16_t m_port = 0;
  int m_stopPipe[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<int> m_connections{0};
  std::atomic<int> m_clientFd{-1};

  bool m_textMode = false;
  FrameHandler m_frameHandler;
  TextHandler m_textHandler;
  std::vector<std::uint8_t> m_pending;  // bytes of the frame or line being received

  mutable std::mutex m_mx;  // guards the records and sends
  std::vector<PeerBytes> m_frames;
  std::vector<std::string> m_commands;
};

}  // namespace zel::test
