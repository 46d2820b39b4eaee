#pragma once
// One run of one terminal position: its identity, connection, log, settings copy,
// result and the reporting operations every step of the run talks through.
//
// The steps themselves live beside their protocols: the router transfer in
// protocol/router/router_transfer.cpp, the wireless download in
// protocol/wireless/wireless_download.cpp, the sequence in engine/upgrade_sequence.cpp.
#include <cstdint>
#include <string>

#include "engine/display.h"
#include "engine/position_log.h"
#include "engine/terminal_identity.h"
#include "production/customized_info.h"
#include "protocol/router/router_control_msg.h"
#include "protocol/wireless/diag_caller.h"

namespace zel {

class CFirmwarePackage;
class CQarnLink;

// Result identifiers of the upgrade sequence (string-table texts).
enum : int {
  RESULT_SUCCESS = 103,
  RESULT_RESTORE_IP_FAILED = 115,
  RESULT_CONNECT_FAILED = 119,
  RESULT_BEGIN_PACKET_FAILED = 120,
  RESULT_ROUTER_TRANSFER_FAILED = 121,
  RESULT_ROUTER_RESULT_FAILED = 122,
  RESULT_ROUTER_RESULT_TIMEOUT = 123,
  RESULT_NV_BACKUP_FAILED = 125,
  RESULT_DOWNLOAD_FAILED = 129,
  RESULT_REBOOT_FAILED = 130,
  RESULT_NVRAM_ERASE_FAILED = 133,
  RESULT_SWITCH_DLOADER_FAILED = 250,
  RESULT_CHECK_DLOADER_FAILED = 251,
  RESULT_PRODUCTION_UNAVAILABLE = 1001,
};

inline constexpr std::uint32_t ROUTER_BLOCK_SIZE = 14600;
inline constexpr std::uint32_t WIRELESS_BLOCK_SIZE = 4096;

// "Firmware of router module", "Firmware of wireless module" or "UNKNOWN".
std::string ModuleTypeName(int module);
// "%M:%S" of a span: minutes and seconds, two digits each, whole hours dropped.
std::string FormatElapsed(std::uint64_t elapsedMs);

class CPositionTask {
 public:
  CPositionTask();
  ~CPositionTask();
  CPositionTask(const CPositionTask&) = delete;
  CPositionTask& operator=(const CPositionTask&) = delete;

  // The whole upgrade of one position; returns the result identifier.
  int RunSequence(int position, const TerminalIdentity& identity, CQarnLink* link,
                  const CustomizedInfoSetting& settings);

  // Reporting.
  void ShowStatusText(const std::string& text, std::uint32_t colour);
  void ShowStatusId(int id, std::uint32_t colour);
  void SetPercent(int percent);
  void ShowPercentText(const std::string& text);
  void ShowMobileSn(const std::string& text);
  // "Downloading the " + the current module's type name.
  void ShowDownloadingStatus();
  void ReportResult();
  bool RebootWirelessModule();

  // Router module steps.
  bool TransferRouterImages(const CFirmwarePackage& package);
  bool SendBeginPacket(int kind, std::uint32_t value);
  bool WaitRouterResult();
  bool ClearRouterNvram();
  bool RestoreRouterIp();

  // Wireless module steps.
  bool DownloadWirelessModule(const CFirmwarePackage& package);
  bool DownloadWirelessUnits(const CFirmwarePackage& package);
  bool SwitchToDloaderMode();
  bool WaitWirelessMode(std::uint32_t timeoutMs, std::uint8_t wantedMode);

  int Result() const { return m_nResult; }
  const std::string& Detail() const { return m_strDetail; }

  std::uint64_t m_tStart = 0;  // milliseconds (TickMs) at the start of the timed span
  int m_nResult = RESULT_SUCCESS;
  TerminalIdentity m_Identity;
  int m_nPosition = 0;
  int m_nModule = MODULE_TERMINAL;
  CPositionLog m_Log;
  CDiagCaller m_DiagCaller{&m_Log};
  CQarnLink* m_pQarnLink = nullptr;
  CustomizedInfoSetting m_Settings;
  std::string m_strMobileSn;
  std::string m_strDetail;
  int m_nLastPercent = 0;
  // Progress of the current transfer.
  std::uint32_t m_nTotalBytes = 0;
  std::uint32_t m_nSentBytes = 0;

 private:
  IDisplay* Display() const;
  void ClearRunValues();
};

}  // namespace zel
