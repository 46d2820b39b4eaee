/*
 * Reports a position's run. Each status goes to the display when the run options carry one, and
 * always into the position's log; percent and elapsed-time texts go to the display only.
 * ReportResult picks what to show from the current module, the run mode, the result and any detail
 * text, and times spans from m_tStart.
 */
#include "engine/position_task.h"

#include <cstdio>

#include "platform/clock.h"
#include "production/telnet_login.h"
#include "text/string_table.h"

namespace zel {

std::string ModuleTypeName(Module module) {
  if (module == Module::kRouter) return LoadText(TEXT_ROUTER_TYPE_NAME);
  if (module == Module::kWireless) return LoadText(TEXT_WIRELESS_TYPE_NAME);
  return "UNKNOWN";
}

// For 3725000 ms: 3725 s, minutes 62 % 60 = 2, seconds 5, giving "02:05".
std::string FormatElapsed(std::uint64_t elapsedMs) {
  const std::uint64_t seconds = elapsedMs / 1000;
  char text[16];
  std::snprintf(text, sizeof(text), "%02u:%02u", static_cast<unsigned>((seconds / 60) % 60),
                static_cast<unsigned>(seconds % 60));
  return text;
}

CPositionTask::CPositionTask(int position, const TerminalIdentity& identity, const RunOptions& options)
    : m_nPosition(position), m_Identity(identity), m_Options(options), m_tStart(TickMs()) {}

// The log is closed last, because the diag caller was built with a pointer to it.
CPositionTask::~CPositionTask() {
  m_pTelnet.reset();
  m_DiagCaller.Disconnect();
  m_Log.Close();
}

bool CPositionTask::LoginTelnet() {
  return zel::LoginTelnet(m_pTelnet, TelnetLoginTarget::From(Settings(), m_Identity.IpText()), &m_Log);
}

bool CPositionTask::Fail(int result) {
  m_nResult = result;
  return false;
}

void CPositionTask::ShowStatusText(const std::string& text, Colour colour) {
  if (IDisplay* display = m_Options.display) display->ShowStatus(m_nPosition, m_Module, text, colour);
  m_Log.Log("%s", text.c_str());
}

void CPositionTask::ShowStatus(int textId, Colour colour) {
  // A text id whose text is empty is neither shown nor logged.
  const std::string& text = LoadText(textId);
  if (!text.empty()) ShowStatusText(text, colour);
}

void CPositionTask::SetPercent(int percent) {
  // Repeated values are not sent; since m_nLastPercent starts at 0, an opening SetPercent(0)
  // reaches no display.
  if (percent == m_nLastPercent) return;
  m_nLastPercent = percent;
  if (IDisplay* display = m_Options.display) display->ShowPercent(m_nPosition, m_Module, percent);
}

void CPositionTask::ShowPercentText(const std::string& text) {
  if (IDisplay* display = m_Options.display) display->ShowPercentText(m_nPosition, m_Module, text);
}

void CPositionTask::ShowMobileSn(const std::string& text) {
  m_strMobileSn = text;
  if (IDisplay* display = m_Options.display) display->ShowMobileSn(m_nPosition, text);
}

void CPositionTask::ShowDownloadingStatus() {
  ShowStatusText(LoadText(TEXT_DOWNLOADING_THE) + ModuleTypeName(m_Module), Colour::kRunning);
}

void CPositionTask::ReportResult() {
  const bool success = Succeeded();
  const Colour colour = success ? Colour::kSuccess : Colour::kFailure;

  if (m_Module != Module::kNone) {
    // A module step's own row: its verdict and how long it took.
    ShowStatusText(LoadText(m_nResult), colour);
    ShowPercentText(FormatElapsed(TickMs() - m_tStart));
    // In one-click mode the clock restarts, so the next module step times only itself.
    if (IsOneClick()) m_tStart = TickMs();
    return;
  }
  if (IsOneClick()) {
    // In one-click mode a detail text wins, a failure shows its result text, and a success with no
    // detail shows nothing.
    if (!m_strDetail.empty()) {
      ShowStatusText(m_strDetail, Colour::kFailure);
    } else if (!success) {
      ShowStatusText(LoadText(m_nResult), Colour::kFailure);
    }
    return;
  }
  // In multi-position mode a detail is shown in red even on success, then the time since the task
  // was made is shown and logged.
  if (m_strDetail.empty()) {
    ShowStatusText(LoadText(m_nResult), colour);
  } else {
    ShowStatusText(m_strDetail, Colour::kFailure);
  }
  const std::string elapsed = FormatElapsed(TickMs() - m_tStart);
  ShowPercentText(elapsed);
  m_Log.Log("Elapse Time: %s", elapsed.c_str());
}

}  // namespace zel
