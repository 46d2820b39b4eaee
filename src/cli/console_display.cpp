/*
 * Renders engine reports in one of three styles fixed at construction: one JSON object per line,
 * plain per-position lines, or a table redrawn in place with ANSI escapes. Every Show method
 * updates the position's Row under m_lock, then either writes output at once (JSON, lines) or only
 * marks the table changed. In table style a background thread wakes every m_intervalMs and redraws
 * when something changed, while Flush, SetPositions and ShowSummary draw at once. m_linesDrawn
 * records the height of the last drawing so that the next one can move the cursor back over it.
 */
#include "cli/console_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "text/text_ids.h"

namespace zel::cli {
namespace {

// kRunning gets no colour prefix. DrawRow ends every row with a reset, so the default colour
// remains.
const char* AnsiColour(Colour colour) {
  switch (colour) {
    case Colour::kSuccess: return "\x1b[34m";
    case Colour::kFailure: return "\x1b[31m";
    case Colour::kRunning: break;
  }
  return "";
}

// Text longer than width keeps width-1 bytes plus '~', so the cell is exactly width wide;
// Clip("abcdef", 4) gives "abc~". Width must be at least 1, and lengths are counted in bytes, not
// characters.
std::string Clip(const std::string& text, std::size_t width) {
  return text.size() <= width ? text : text.substr(0, width - 1) + "~";
}

}  // namespace

const char* ColourName(Colour colour) {
  switch (colour) {
    case Colour::kSuccess: return "blue";
    case Colour::kFailure: return "red";
    case Colour::kRunning: break;
  }
  return "black";
}

OutputStyle DefaultStyle(bool json) {
  if (json) return OutputStyle::Json;
  // Without --json, the table needs a terminal to redraw in place, so a pipe or a file gets plain
  // lines.
  return isatty(STDOUT_FILENO) ? OutputStyle::Table : OutputStyle::Lines;
}

CConsoleDisplay::CConsoleDisplay(OutputStyle style, std::FILE* out) : m_style(style), m_out(out) {
  // Only the table style starts a thread; the other styles write synchronously inside each Show
  // call.
  if (m_style == OutputStyle::Table) m_redrawThread = std::thread([this] { RedrawLoop(); });
}

CConsoleDisplay::~CConsoleDisplay() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // m_stop is set under the lock, so RedrawLoop cannot miss it between its check and its wait.
    // The join then waits for any drawing in progress.
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_redrawThread.joinable()) m_redrawThread.join();
}

void CConsoleDisplay::SetTableLimits(std::uint32_t intervalMs, int rows) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_intervalMs = intervalMs;
    // A negative rows value becomes 0, which means asking the terminal. The notify lets the loop
    // take a new interval without waiting out the old one.
    m_fixedRows = rows < 0 ? 0 : rows;
  }
  m_wake.notify_all();
}

void CConsoleDisplay::RedrawLoop() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_stop) {
    // wait_for releases m_lock while it sleeps, so Show calls can proceed. Any wake just rechecks
    // m_changed, and the interval is read again on every turn.
    m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs));
    if (m_changed && !m_stop) Redraw();
  }
}

// Called with m_lock held. It only sets the flag; drawing happens at the next tick or at Flush.
void CConsoleDisplay::MarkChanged() { m_changed = true; }

void CConsoleDisplay::Flush() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_style == OutputStyle::Table && m_changed) Redraw();
}

void CConsoleDisplay::SetPositions(const std::vector<TerminalIdentity>& positions) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Replaces every row and drops earlier statuses. In table style the new rows are drawn at once.
  m_rows.assign(positions.size(), Row{});
  for (std::size_t i = 0; i < positions.size(); ++i) {
    m_rows[i].mac = positions[i].MacText();
    m_rows[i].ip = positions[i].IpText();
  }
  if (m_style == OutputStyle::Table) Redraw();
}

CConsoleDisplay::Row& CConsoleDisplay::RowFor(int position) {
  // A negative position maps to row 0, and a position past the end grows the table with rows that
  // have an empty MAC and address. This keeps any report in range. Callers hold m_lock.
  std::size_t index = position < 0 ? 0 : static_cast<std::size_t>(position);
  if (index >= m_rows.size()) m_rows.resize(index + 1);
  return m_rows[index];
}

void CConsoleDisplay::ShowStatus(int position, Module module, const std::string& text, Colour colour) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.status = text;
  row.colour = colour;
  switch (m_style) {
    case OutputStyle::Json:
      EmitJson(nlohmann::json{{"event", "status"}, {"position", position}, {"module", static_cast<int>(module)},
                              {"text", text}, {"colour", ColourName(colour)}}
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case OutputStyle::Lines:
      // Finished colours are tagged, as in "done [blue]" for success, while running statuses get
      // no tag.
      PrintLine(position, text + (colour == Colour::kRunning ? "" : std::string(" [") + ColourName(colour) + "]"));
      break;
    case OutputStyle::Table:
      MarkChanged();
      break;
  }
}

void CConsoleDisplay::ShowPercent(int position, Module module, int percent) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.percent = percent;
  // A numeric percent clears any percent text, so the % column shows the number again.
  row.percentText.clear();
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "percent"}, {"position", position}, {"module", static_cast<int>(module)}, {"percent", percent}}.dump());
  } else if (m_style == OutputStyle::Table) {
    MarkChanged();
  }
  // Plain lines leave percentages out: one line per step is enough in a log.
}

void CConsoleDisplay::ShowPercentText(int position, Module module, const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.percentText = text;
  switch (m_style) {
    case OutputStyle::Json:
      EmitJson(nlohmann::json{{"event", "percent_text"}, {"position", position}, {"module", static_cast<int>(module)}, {"text", text}}
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case OutputStyle::Lines:
      PrintLine(position, "time " + text);
      break;
    case OutputStyle::Table:
      MarkChanged();
      break;
  }
}

void CConsoleDisplay::ShowMobileSn(int position, const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  RowFor(position).mobileSn = text;
  switch (m_style) {
    case OutputStyle::Json:
      EmitJson(nlohmann::json{{"event", "mobile_sn"}, {"position", position}, {"text", text}}
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case OutputStyle::Lines:
      PrintLine(position, "mobile SN " + text);
      break;
    case OutputStyle::Table:
      MarkChanged();
      break;
  }
}

void CConsoleDisplay::ShowResult(int position, int result, const std::string& text, std::uint64_t elapsedMs) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.finished = true;
  // The verdict feeds the count line and the choice of which rows to show when the table is too
  // tall.
  row.passed = result == RESULT_SUCCESS;
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "result"}, {"position", position}, {"mac", row.mac}, {"ip", row.ip},
                            {"result", result}, {"text", text}, {"elapsed_ms", elapsedMs}}
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (m_style == OutputStyle::Lines) {
    PrintLine(position, "result " + std::to_string(result) + " " + text);
  } else {
    MarkChanged();
  }
}

void CConsoleDisplay::ShowSummary(int passed, int failed) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "summary"}, {"passed", passed}, {"failed", failed}}.dump());
  } else {
    // The last drawing holds every row, the verdicts of the whole run.
    if (m_style == OutputStyle::Table) Redraw(true);
    // The summary line stays under the final table, because Redraw(true) reset m_linesDrawn.
    std::fprintf(m_out, "%d passed, %d failed\n", passed, failed);
    std::fflush(m_out);
  }
}

void CConsoleDisplay::ShowMessage(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "message"}, {"text", text}}.dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace));
  } else {
    if (m_style == OutputStyle::Table) {
      // The table restarts below the message, drawn at the next tick.
      m_linesDrawn = 0;
      MarkChanged();
    }
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
  }
}

void CConsoleDisplay::PrintLine(int position, const std::string& what) {
  const Row& row = RowFor(position);
  // Positions print counting from 1, so position 0 prints as "pos 1".
  std::fprintf(m_out, "pos %d %s %s: %s\n", position + 1, row.mac.c_str(), row.ip.c_str(), what.c_str());
  std::fflush(m_out);
}

void CConsoleDisplay::EmitJson(const std::string& json) {
  std::fprintf(m_out, "%s\n", json.c_str());
  std::fflush(m_out);
}

int CConsoleDisplay::TerminalRows() const {
  // A fixed height from SetTableLimits wins; otherwise the window size of m_out's descriptor is
  // used. 0 means no limit, and Redraw then draws every row.
  if (m_fixedRows > 0) return m_fixedRows;
  winsize size{};
  if (ioctl(fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 0;  // not a terminal: no limit
}

void CConsoleDisplay::DrawRow(std::size_t i) {
  const Row& row = m_rows[i];
  const std::string percent = row.percentText.empty() ? std::to_string(row.percent) : row.percentText;
  // Each row first erases its line and ends with a colour reset, so a shorter redraw leaves no
  // stale text and colour does not leak into the next row. The mobile SN is clipped to 16
  // characters and the status to 60.
  std::fprintf(m_out, "\x1b[2K%-4zu %-17s %-15s %-16s %5s  %s%s\x1b[0m\n", i + 1, row.mac.c_str(), row.ip.c_str(),
               Clip(row.mobileSn, 16).c_str(), percent.c_str(), AnsiColour(row.colour), Clip(row.status, 60).c_str());
}

void CConsoleDisplay::Redraw(bool complete) {
  // Cleared while the caller holds m_lock, so no report can slip in between this and the drawing.
  m_changed = false;
  // Move back over the previous drawing, clear it and write the table again.
  if (m_linesDrawn > 0) std::fprintf(m_out, "\x1b[%zuA", m_linesDrawn);
  // Clears from the cursor to the end of the screen, removing what is left of a taller previous
  // drawing.
  std::fprintf(m_out, "\x1b[J%-4s %-17s %-15s %-16s %5s  %s\n", "Pos", "MAC", "Address", "Mobile SN", "%", "Status");
  // Lines for rows: the height less the header and the line the cursor rests on.
  const int height = complete ? 0 : TerminalRows();
  // A 24-line terminal leaves room for 22 rows, and a height of 1 or 2 leaves room 0.
  const std::size_t room = height > 2 ? static_cast<std::size_t>(height - 2) : 0;
  if (height == 0 || m_rows.size() <= room) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) DrawRow(i);
    // The rows plus the header.
    m_linesDrawn = m_rows.size() + 1;
  } else {
    // Too tall to redraw in place: the running positions first, then the
    // finished ones, as many as fit, and a line that counts them all.
    const std::size_t shown = room > 0 ? room - 1 : 0;
    std::vector<std::size_t> order;
    // Pass 0 takes running rows and pass 1 finished ones, both capped at shown, which is room less
    // the count line. For example, room 22 with 30 rows shows 21 rows, running ones first.
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < m_rows.size() && order.size() < shown; ++i) {
        if (m_rows[i].finished == (pass == 1)) order.push_back(i);
      }
    }
    // Sorted back into position order, so the chosen rows appear in sequence rather than grouped
    // by state.
    std::sort(order.begin(), order.end());
    for (std::size_t i : order) DrawRow(i);
    std::size_t running = 0, passed = 0;
    for (const Row& row : m_rows) {
      running += row.finished ? 0 : 1;
      passed += row.finished && row.passed ? 1 : 0;
    }
    std::fprintf(m_out, "\x1b[2K%zu positions: %zu running, %zu passed, %zu failed (%zu not shown)\n", m_rows.size(),
                 running, passed, m_rows.size() - running - passed, m_rows.size() - order.size());
    // The rows, the count line and the header.
    m_linesDrawn = order.size() + 2;
  }
  if (complete) m_linesDrawn = 0;  // left in place: what follows goes below it
  std::fflush(m_out);
}

}  // namespace zel::cli
