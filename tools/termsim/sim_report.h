#pragma once
// What the simulator saw, as it happens and at the end: one console line per
// event (unless quiet), one line per packet when verbose, and a JSON report
// with every event (time-stamped) and every terminal's state and records.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel::termsim {

class CSimReport {
 public:
  // Events beyond this many are counted but not kept (a flood of bad input must
  // not exhaust memory).
  static constexpr std::size_t kMaxEvents = 200000;

  CSimReport(bool quiet, bool verbose, std::FILE* console = stdout);

  bool Verbose() const { return m_verbose; }
  // Milliseconds since the simulator started.
  std::uint64_t NowMs() const;

  // An event of terminal `terminal` (-1: the simulator itself). `fields` is an
  // object; `text` is the console form.
  void Event(int terminal, const std::string& address, const std::string& kind,
             nlohmann::json fields, const std::string& text);
  // A packet line, shown only when verbose: "T0 127.77.1.1 << DLD_INIT(...)".
  void Packet(int terminal, const std::string& address, bool inbound, const std::string& text);
  // A plain console line (start-up, errors), not an event.
  void Line(const std::string& text);

  std::size_t EventCount() const { return m_events.size() + m_dropped; }
  const std::vector<nlohmann::json>& Events() const { return m_events; }

  // Writes {"started", "ended", "events_dropped", "events", plus `extra`'s keys}.
  bool Write(const std::string& path, const nlohmann::json& extra, std::string& error) const;

 private:
  std::string Prefix(int terminal, const std::string& address) const;

  bool m_quiet;
  bool m_verbose;
  std::FILE* m_console;
  std::uint64_t m_startTick;
  std::string m_started;
  std::vector<nlohmann::json> m_events;
  std::size_t m_dropped = 0;
};

// Local wall-clock time with milliseconds: "2024-05-01T10:11:12.345".
std::string WallClockText();

}  // namespace zel::termsim
