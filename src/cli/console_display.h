#pragma once
// Shows the engine's reports on the terminal: a live table redrawn in place when
// standard output is a terminal, plain lines otherwise, or one JSON object per
// line with --json.
//
// The table is redrawn by a timer, not on every report: hundreds of positions
// each changing their percentage would otherwise rewrite hundreds of rows per
// change and the terminal, not the upgrade, would set the pace. A table taller
// than the terminal shows the positions still running first and a count line.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/display.h"
#include "protocol/router/terminal_identity.h"

namespace zel::cli {

enum class OutputStyle { Table, Lines, Json };

class CConsoleDisplay : public IDisplay {
 public:
  CConsoleDisplay(OutputStyle style, std::FILE* out);
  ~CConsoleDisplay() override;
  CConsoleDisplay(const CConsoleDisplay&) = delete;
  CConsoleDisplay& operator=(const CConsoleDisplay&) = delete;

  // Table: redraw at most every `intervalMs` (default 100); `rows` is the
  // terminal height to fit (0, the default: ask the terminal each time).
  void SetTableLimits(std::uint32_t intervalMs, int rows);
  // Table: draws what changed since the last drawing now, without waiting for the timer.
  void Flush();

  // Rows follow the positions of a run (MAC and address shown in the table).
  void SetPositions(const std::vector<TerminalIdentity>& positions);

  void ShowStatus(int position, Module module, const std::string& text, Colour colour) override;
  void ShowPercent(int position, Module module, int percent) override;
  void ShowPercentText(int position, Module module, const std::string& text) override;
  void ShowMobileSn(int position, const std::string& text) override;

  // End of a position and of the run.
  void ShowResult(int position, int result, const std::string& text, std::uint64_t elapsedMs);
  void ShowSummary(int passed, int failed);
  // A free line of text (JSON: {"event":"message","text":...}).
  void ShowMessage(const std::string& text);

 private:
  struct Row {
    std::string mac, ip, mobileSn, status, percentText;
    int percent = 0;
    Colour colour = Colour::kRunning;
    bool finished = false;
    bool passed = false;
  };
  Row& RowFor(int position);
  // Table: a change to show at the next tick.
  void MarkChanged();
  // Table: draws now (`complete`: every row, whatever the terminal's height).
  void Redraw(bool complete = false);
  void DrawRow(std::size_t index);
  int TerminalRows() const;
  void RedrawLoop();
  void PrintLine(int position, const std::string& what);
  void EmitJson(const std::string& json);

  OutputStyle m_style;
  std::FILE* m_out;
  std::mutex m_lock;
  std::vector<Row> m_rows;
  std::size_t m_linesDrawn = 0;
  // Table redraw timer.
  std::condition_variable m_wake;
  std::thread m_redrawThread;
  bool m_stop = false;
  bool m_changed = false;
  std::uint32_t m_intervalMs = 100;
  int m_fixedRows = 0;
};

// The colour name used in JSON events.
const char* ColourName(Colour colour);
// Table when stdout is a terminal, plain lines otherwise.
OutputStyle DefaultStyle(bool json);

}  // namespace zel::cli
