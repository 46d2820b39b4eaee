#pragma once
// One accepted TCP connection of a terminal, whatever service it reaches:
// reading (bounded per wake-up), replies queued in order with their delays,
// the close (a reset when asked) and the records every connection leaves (the
// traffic recorder, the connect and close events, bad input). The services
// derive from it: the device port (tcp_session.h) and the router's shell
// (telnet_session.h).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim_context.h"

namespace zel::termsim {

class CSimConnection {
 public:
  // Pending output beyond which a peer that does not read is cut off.
  static constexpr std::size_t kMaxPendingOutput = 8u * 1024 * 1024;
  // Bad input events per connection; beyond this they are only counted.
  static constexpr std::uint32_t kMaxBadInputEvents = 20;

  // `service` names the events: "<service>_connect", "<service>_close",
  // "<service>_reset"; `title` starts the console texts ("TCP connection 3 ...").
  CSimConnection(CSimContext& ctx, int fd, std::uint64_t id, int terminal, std::string peer,
                 std::string service, std::string title);
  virtual ~CSimConnection();
  CSimConnection(const CSimConnection&) = delete;
  CSimConnection& operator=(const CSimConnection&) = delete;

  // Registers with the loop, then OnStarted; false when the connection ended.
  bool Start();
  std::uint64_t Id() const { return m_id; }
  bool IsClosed() const { return m_fd < 0; }

  // Queues bytes sent after `delayMs`; replies keep their order even when
  // delays differ.
  void SendBytes(const std::string& bytes, std::uint32_t delayMs);
  // Ends the connection (with a reset when `reset`), after OnClosing.
  void Close(const std::string& why, bool reset);

  // Called once when the connection has closed; the owner deletes it later.
  std::function<void(std::uint64_t id)> onClosed;

 protected:
  // The bytes of one receive, in order. May close the connection.
  virtual void OnReceived(const std::uint8_t* data, std::size_t length) = 0;
  // Registered and watched: a greeting, a fault that acts at once.
  virtual void OnStarted() {}
  // About to close: what was cut off is recorded.
  virtual void OnClosing() {}

  void BadInput(const std::string& what);
  CSimTerminal& Terminal() { return m_ctx.terminals[static_cast<std::size_t>(m_terminal)]; }

  CSimContext& m_ctx;
  std::uint64_t m_bytesIn = 0;  // counted by the service (a fault may cut a read short)

 private:
  void OnEvents(std::uint32_t events);
  void ReadAvailable();
  void Append(const std::uint8_t* data, std::size_t length);
  void Flush();

  int m_fd;
  std::uint64_t m_id;
  int m_terminal;
  std::string m_peer;
  std::string m_service;
  std::string m_title;
  bool m_registered = false;
  std::uint32_t m_badInputs = 0;

  std::vector<std::uint8_t> m_out;
  std::size_t m_outPos = 0;
  bool m_wantWrite = false;
  std::uint64_t m_lastDue = 0;
};

}  // namespace zel::termsim
