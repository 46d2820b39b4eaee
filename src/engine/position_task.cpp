#include "engine/position_task.h"

#include <cstdio>

#include "engine/download_manager.h"
#include "platform/clock.h"
#include "platform/string_table.h"

namespace zel {
namespace {

constexpr int kStrRebootWireless = 102;
constexpr int kStrDownloadingThe = 114;
constexpr int kStrRouterTypeName = 147;
constexpr int kStrWirelessTypeName = 150;
constexpr int kRebootAttempts = 3;
constexpr std::uint32_t kRebootRetryPauseMs = 1000;

}  // namespace

std::string ModuleTypeName(int module) {
  if (module == MODULE_ROUTER) return LoadText(kStrRouterTypeName);
  if (module == MODULE_WIRELESS) return LoadText(kStrWirelessTypeName);
  return "UNKNOWN";
}

std::string FormatElapsed(std::uint64_t elapsedMs) {
  const std::uint64_t seconds = elapsedMs / 1000;
  char text[16];
  std::snprintf(text, sizeof(text), "%02u:%02u", static_cast<unsigned>((seconds / 60) % 60),
                static_cast<unsigned>(seconds % 60));
  return text;
}

CPositionTask::CPositionTask() = default;

CPositionTask::~CPositionTask() {
  m_DiagCaller.Disconnect();
  m_Log.Close();
}

void CPositionTask::ClearRunValues() {
  m_strMobileSn.clear();
  m_strDetail.clear();
  m_nTotalBytes = 0;
  m_nSentBytes = 0;
}

IDisplay* CPositionTask::Display() const { return CDownloadManager::Instance().m_pDisplay; }

void CPositionTask::ShowStatusText(const std::string& text, std::uint32_t colour) {
  if (IDisplay* display = Display()) display->ShowStatus(m_nPosition, m_nModule, text, colour);
  m_Log.Log("%s", text.c_str());
}

void CPositionTask::ShowStatusId(int id, std::uint32_t colour) {
  const std::string& text = LoadText(id);
  if (!text.empty()) ShowStatusText(text, colour);
}

void CPositionTask::SetPercent(int percent) {
  if (percent == m_nLastPercent) return;
  m_nLastPercent = percent;
  if (IDisplay* display = Display()) display->ShowPercent(m_nPosition, m_nModule, percent);
}

void CPositionTask::ShowPercentText(const std::string& text) {
  if (IDisplay* display = Display()) display->ShowPercentText(m_nPosition, m_nModule, text);
}

void CPositionTask::ShowMobileSn(const std::string& text) {
  if (IDisplay* display = Display()) display->ShowMobileSn(m_nPosition, text);
}

void CPositionTask::ShowDownloadingStatus() {
  ShowStatusText(LoadText(kStrDownloadingThe) + ModuleTypeName(m_nModule), COLOUR_RUNNING);
}

void CPositionTask::ReportResult() {
  const bool success = m_nResult == RESULT_SUCCESS;
  const std::uint32_t colour = success ? COLOUR_SUCCESS : COLOUR_FAILURE;
  const bool oneClick = CDownloadManager::Instance().m_bOneClick;

  if (m_nModule != MODULE_TERMINAL) {
    // A module step's own row: its verdict and how long it took.
    ShowStatusText(LoadText(m_nResult), colour);
    ShowPercentText(FormatElapsed(TickMs() - m_tStart));
    if (oneClick) m_tStart = TickMs();
    return;
  }
  if (oneClick) {
    if (!m_strDetail.empty()) {
      ShowStatusText(m_strDetail, COLOUR_FAILURE);
    } else if (!success) {
      ShowStatusText(LoadText(m_nResult), COLOUR_FAILURE);
    }
    return;
  }
  if (m_strDetail.empty()) {
    ShowStatusText(LoadText(m_nResult), colour);
  } else {
    ShowStatusText(m_strDetail, COLOUR_FAILURE);
  }
  const std::string elapsed = FormatElapsed(TickMs() - m_tStart);
  ShowPercentText(elapsed);
  m_Log.Log("Elapse Time: %s", elapsed.c_str());
}

bool CPositionTask::RebootWirelessModule() {
  ShowStatusId(kStrRebootWireless, COLOUR_RUNNING);
  for (int attempt = 0; attempt < kRebootAttempts; ++attempt) {
    if (m_DiagCaller.DIAG_Reset()) return true;
    PauseMs(kRebootRetryPauseMs);
  }
  m_nResult = RESULT_REBOOT_FAILED;
  return false;
}

}  // namespace zel
