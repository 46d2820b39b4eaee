#include "cli/console_display.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

namespace zel::cli {
namespace {

const char* AnsiColour(std::uint32_t colour) {
  if (colour == COLOUR_SUCCESS) return "\x1b[34m";
  if (colour == COLOUR_FAILURE) return "\x1b[31m";
  return "";
}

std::string Clip(const std::string& text, std::size_t width) {
  return text.size() <= width ? text : text.substr(0, width - 1) + "~";
}

}  // namespace

const char* ColourName(std::uint32_t colour) {
  if (colour == COLOUR_SUCCESS) return "blue";
  if (colour == COLOUR_FAILURE) return "red";
  return "black";
}

OutputStyle DefaultStyle(bool json) {
  if (json) return OutputStyle::Json;
  return isatty(STDOUT_FILENO) ? OutputStyle::Table : OutputStyle::Lines;
}

CConsoleDisplay::CConsoleDisplay(OutputStyle style, std::FILE* out) : m_style(style), m_out(out) {}

void CConsoleDisplay::SetPositions(const std::vector<TerminalIdentity>& positions) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_rows.assign(positions.size(), Row{});
  for (std::size_t i = 0; i < positions.size(); ++i) {
    m_rows[i].mac = positions[i].MacText();
    m_rows[i].ip = positions[i].IpText();
  }
  if (m_style == OutputStyle::Table) Redraw();
}

CConsoleDisplay::Row& CConsoleDisplay::RowFor(int position) {
  std::size_t index = position < 0 ? 0 : static_cast<std::size_t>(position);
  if (index >= m_rows.size()) m_rows.resize(index + 1);
  return m_rows[index];
}

void CConsoleDisplay::ShowStatus(int position, int module, const std::string& text, std::uint32_t colour) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.status = text;
  row.colour = colour;
  switch (m_style) {
    case OutputStyle::Json:
      EmitJson(nlohmann::json{{"event", "status"}, {"position", position}, {"module", module},
                              {"text", text}, {"colour", ColourName(colour)}}
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case OutputStyle::Lines:
      PrintLine(position, text + (colour == COLOUR_RUNNING ? "" : std::string(" [") + ColourName(colour) + "]"));
      break;
    case OutputStyle::Table:
      Redraw();
      break;
  }
}

void CConsoleDisplay::ShowPercent(int position, int module, int percent) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.percent = percent;
  row.percentText.clear();
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "percent"}, {"position", position}, {"module", module}, {"percent", percent}}.dump());
  } else if (m_style == OutputStyle::Table) {
    Redraw();
  }
  // Plain lines leave percentages out: one line per step is enough in a log.
}

void CConsoleDisplay::ShowPercentText(int position, int module, const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  row.percentText = text;
  switch (m_style) {
    case OutputStyle::Json:
      EmitJson(nlohmann::json{{"event", "percent_text"}, {"position", position}, {"module", module}, {"text", text}}
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case OutputStyle::Lines:
      PrintLine(position, "time " + text);
      break;
    case OutputStyle::Table:
      Redraw();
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
      Redraw();
      break;
  }
}

void CConsoleDisplay::ShowResult(int position, int result, const std::string& text, std::uint64_t elapsedMs) {
  std::lock_guard<std::mutex> guard(m_lock);
  Row& row = RowFor(position);
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "result"}, {"position", position}, {"mac", row.mac}, {"ip", row.ip},
                            {"result", result}, {"text", text}, {"elapsed_ms", elapsedMs}}
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (m_style == OutputStyle::Lines) {
    PrintLine(position, "result " + std::to_string(result) + " " + text);
  } else {
    Redraw();
  }
}

void CConsoleDisplay::ShowSummary(int passed, int failed) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_style == OutputStyle::Json) {
    EmitJson(nlohmann::json{{"event", "summary"}, {"passed", passed}, {"failed", failed}}.dump());
  } else {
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
    if (m_style == OutputStyle::Table) m_linesDrawn = 0;  // the table restarts below the message
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
  }
}

void CConsoleDisplay::PrintLine(int position, const std::string& what) {
  const Row& row = RowFor(position);
  std::fprintf(m_out, "pos %d %s %s: %s\n", position + 1, row.mac.c_str(), row.ip.c_str(), what.c_str());
  std::fflush(m_out);
}

void CConsoleDisplay::EmitJson(const std::string& json) {
  std::fprintf(m_out, "%s\n", json.c_str());
  std::fflush(m_out);
}

void CConsoleDisplay::Redraw() {
  // Move back over the previous drawing and write the table again.
  if (m_linesDrawn > 0) std::fprintf(m_out, "\x1b[%zuA", m_linesDrawn);
  std::fprintf(m_out, "\x1b[2K%-4s %-17s %-15s %-16s %5s  %s\n", "Pos", "MAC", "Address", "Mobile SN", "%", "Status");
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    const Row& row = m_rows[i];
    std::string percent = row.percentText.empty() ? std::to_string(row.percent) : row.percentText;
    std::fprintf(m_out, "\x1b[2K%-4zu %-17s %-15s %-16s %5s  %s%s\x1b[0m\n", i + 1, row.mac.c_str(), row.ip.c_str(),
                 Clip(row.mobileSn, 16).c_str(), percent.c_str(), AnsiColour(row.colour),
                 Clip(row.status, 60).c_str());
  }
  m_linesDrawn = m_rows.size() + 1;
  std::fflush(m_out);
}

}  // namespace zel::cli
