#pragma once
// One run of one terminal position: its identity, its TCP link, its log, the
// run's options, its result, and the reporting every step of the run talks
// through. The steps are functions of their own that take the task:
//   router_transfer.h    the router module's steps
//   wireless_download.h  the wireless module's steps
//   upgrade_sequence.h   the whole run, step after step (RunPosition)
#include <cstdint>
#include <memory>
#include <string>

#include "engine/display.h"
#include "engine/position_log.h"
#include "engine/run_options.h"
#include "protocol/diag_caller.h"
#include "protocol/telnet/telnet_view.h"
#include "protocol/router/terminal_identity.h"
#include "text/text_ids.h"

namespace zel {

inline constexpr std::uint32_t ROUTER_BLOCK_SIZE = 14600;
inline constexpr std::uint32_t WIRELESS_BLOCK_SIZE = 4096;

// "Firmware of router module", "Firmware of wireless module" or "UNKNOWN".
std::string ModuleTypeName(Module module);
// "%M:%S" of a span: minutes and seconds, two digits each, whole hours dropped.
std::string FormatElapsed(std::uint64_t elapsedMs);

class CPositionTask {
 public:
  CPositionTask(int position, const TerminalIdentity& identity, const RunOptions& options);
  ~CPositionTask();
  CPositionTask(const CPositionTask&) = delete;
  CPositionTask& operator=(const CPositionTask&) = delete;

  int Position() const { return m_nPosition; }
  const TerminalIdentity& Identity() const { return m_Identity; }
  RunMode Mode() const { return m_Options.mode; }
  bool IsOneClick() const { return m_Options.mode == RunMode::kOneClick; }
  const CustomizedInfoSetting& Settings() const { return m_Options.settings; }
  CPositionLog& Log() { return m_Log; }
  // What the position says over its TCP link to the terminal's device port.
  CDiagCaller& Caller() { return m_DiagCaller; }

  // The router module's shell: null until LoginTelnet succeeds, and after CloseTelnet.
  CTelnetView* Telnet() { return m_pTelnet.get(); }
  // Logs into the shell at the terminal's address with the settings'
  // credentials (production/telnet_login.h); a client from an earlier login
  // is closed first.
  bool LoginTelnet();
  void CloseTelnet() { m_pTelnet.reset(); }

  // The module step that reports from now on (Module::kNone between them).
  void EnterModule(Module module) { m_Module = module; }
  Module CurrentModule() const { return m_Module; }

  // The run's verdict so far (RESULT_SUCCESS until a step fails).
  int Result() const { return m_nResult; }
  bool Succeeded() const { return m_nResult == RESULT_SUCCESS; }
  // Records `result` and returns false, so a step can end with `return task.Fail(...)`.
  bool Fail(int result);
  // A text shown instead of the result's own when the run ends.
  const std::string& Detail() const { return m_strDetail; }
  void SetDetail(const std::string& text) { m_strDetail = text; }
  const std::string& MobileSn() const { return m_strMobileSn; }

  // Reporting: the display (when there is one) and the log.
  void ShowStatusText(const std::string& text, Colour colour);
  void ShowStatus(int textId, Colour colour);
  void SetPercent(int percent);
  void ShowPercentText(const std::string& text);
  void ShowMobileSn(const std::string& text);
  // "Downloading the " + the current module's type name.
  void ShowDownloadingStatus();
  // The verdict of the current module step, or of the whole run between steps.
  void ReportResult();

 private:
  const int m_nPosition;
  const TerminalIdentity m_Identity;
  const RunOptions m_Options;
  std::uint64_t m_tStart = 0;  // milliseconds (TickMs) at the start of the timed span
  int m_nResult = RESULT_SUCCESS;
  Module m_Module = Module::kNone;
  CPositionLog m_Log;
  CDiagCaller m_DiagCaller{&m_Log};
  std::unique_ptr<CTelnetView> m_pTelnet;
  std::string m_strMobileSn;
  std::string m_strDetail;
  int m_nLastPercent = 0;
};

}  // namespace zel
