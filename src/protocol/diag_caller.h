#pragma once
// CDiagCaller: everything a position says over its TCP link to the terminal's
// device port, in one object: the link itself (tcp_link.h) and the exchanges
// on it, each in a file of its own: the downloader commands
// (wireless/dloader_exchange.h), raw AT text (at/at_exchange.h) and the AT
// operations (at/at_commands.h). The router's result packet is read with
// router/router_result.h on Link().
//
// Time-outs are protocol milliseconds (see tcp_link.h). Failure lines go to
// the log sink given here; the trace sink sees every frame and text.
#include <cstdint>
#include <string>

#include "platform/log_sink.h"
#include "protocol/at/at_commands.h"
#include "protocol/at/at_exchange.h"
#include "protocol/tcp_link.h"
#include "protocol/wireless/dloader_exchange.h"

namespace zel {

class CDiagCaller {
 public:
  explicit CDiagCaller(ILogSink* log = nullptr)
      : m_Link(log), m_Dloader(m_Link), m_AtExchange(m_Link), m_At(m_AtExchange) {}
  CDiagCaller(const CDiagCaller&) = delete;
  CDiagCaller& operator=(const CDiagCaller&) = delete;

  // Port 0: the network profile's device port.
  bool Connect(const std::string& ip, std::uint16_t port = 0) { return m_Link.Connect(ip, port); }
  bool Disconnect() { return m_Link.Disconnect(); }
  bool IsConnected() const { return m_Link.IsConnected(); }
  void SetTrace(CTcpLink::TraceSink sink) { m_Link.SetTrace(std::move(sink)); }

  CTcpLink& Link() { return m_Link; }
  CDloaderExchange& Dloader() { return m_Dloader; }
  CAtExchange& AtExchange() { return m_AtExchange; }
  CAtCommands& At() { return m_At; }

 private:
  CTcpLink m_Link;
  CDloaderExchange m_Dloader;
  CAtExchange m_AtExchange;
  CAtCommands m_At;
};

}  // namespace zel
