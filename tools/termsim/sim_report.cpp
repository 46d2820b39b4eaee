/*
 * Collects what the simulator reports: console lines written and flushed as they happen, and a
 * bounded in-memory list of JSON events that Write saves at exit together with the caller's extra
 * keys. Times come from two clocks: a monotonic tick for the "[seconds.millis]" prefixes and
 * "t_ms" fields, measured from construction, and local wall-clock text for "time", "started" and
 * "ended".
 */
#include "sim_report.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/clock.h"

namespace zel::termsim {

// Seconds come from to_time_t and milliseconds from the epoch count modulo 1000, e.g.
// 1234567890123 ms gives ".123"; localtime_r fills a local struct rather than a shared static one.
std::string WallClockText() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const int millis = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  char withMillis[48];
  std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, millis);
  return withMillis;
}

// The start tick is taken here, so every NowMs and prefix counts from the report's construction.
CSimReport::CSimReport(bool quiet, bool verbose, std::FILE* console)
    : m_quiet(quiet), m_verbose(verbose), m_console(console), m_startTick(TickMs()),
      m_started(WallClockText()) {}

std::uint64_t CSimReport::NowMs() const { return TickMs() - m_startTick; }

// Seconds are padded to six columns: 83456 ms with terminal 2 gives "[    83.456] T2 <address> ",
// and terminal -1 leaves out the terminal and address.
std::string CSimReport::Prefix(int terminal, const std::string& address) const {
  char text[64];
  const std::uint64_t ms = NowMs();
  if (terminal >= 0) {
    std::snprintf(text, sizeof text, "[%6llu.%03llu] T%d %s ", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000), terminal, address.c_str());
  } else {
    std::snprintf(text, sizeof text, "[%6llu.%03llu] ", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
  }
  return text;
}

void CSimReport::Event(int terminal, const std::string& address, const std::string& kind,
                       nlohmann::json fields, const std::string& text) {
  // The console line is printed before the cap check below, so dropped events still show on the
  // console.
  if (!m_quiet && m_console != nullptr) {
    std::fprintf(m_console, "%s%s\n", Prefix(terminal, address).c_str(), text.c_str());
    std::fflush(m_console);
  }
  // Past kMaxEvents the event is only counted in m_dropped, which Write reports as
  // "events_dropped" and EventCount adds back in.
  if (m_events.size() >= kMaxEvents) {
    ++m_dropped;
    return;
  }
  // A non-object `fields` is replaced with an empty object, losing whatever it held.
  if (!fields.is_object()) fields = nlohmann::json::object();
  // These keys are written last, so they override any same-named keys the caller put in `fields`.
  fields["t_ms"] = NowMs();
  fields["time"] = WallClockText();
  fields["kind"] = kind;
  if (terminal >= 0) {
    fields["terminal"] = terminal;
    fields["address"] = address;
  }
  m_events.push_back(std::move(fields));
}

void CSimReport::Packet(int terminal, const std::string& address, bool inbound,
                        const std::string& text) {
  // Packets never reach the JSON report, only the console, and only when verbose.
  if (!m_verbose || m_console == nullptr) return;
  std::fprintf(m_console, "%s%s %s\n", Prefix(terminal, address).c_str(), inbound ? "<<" : ">>",
               text.c_str());
  std::fflush(m_console);
}

void CSimReport::Line(const std::string& text) {
  if (m_quiet || m_console == nullptr) return;
  std::fprintf(m_console, "%s%s\n", Prefix(-1, "").c_str(), text.c_str());
  std::fflush(m_console);
}

// Keys of `extra` come first; "started", "ended", "events_dropped" and "events" then overwrite any
// of the same names.
bool CSimReport::Write(const std::string& path, const nlohmann::json& extra,
                       std::string& error) const {
  nlohmann::json report = extra.is_object() ? extra : nlohmann::json::object();
  report["started"] = m_started;
  report["ended"] = WallClockText();
  report["events_dropped"] = m_dropped;
  report["events"] = m_events;
  // Written beside the target and renamed, so a reader never sees half a report.
  const std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write " + temp;
      return false;
    }
    // Device text (versions, AT arguments) may hold any byte: replace what is not UTF-8.
    out << report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    // A failed flush reports an error and leaves the target untouched, since the rename below is
    // not reached.
    if (!out.flush()) {
      error = "cannot write " + temp;
      return false;
    }
  }
  // Only a fully written ".part" file is renamed over `path`; on failure the temporary file is
  // left in place.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot rename " + temp + " to " + path;
    return false;
  }
  return true;
}

}  // namespace zel::termsim
