// The upgrade of one terminal position, from connection to final verdict.
#include <string>

#include "engine/download_manager.h"
#include "engine/position_task.h"
#include "package/firmware_package.h"
#include "platform/clock.h"
#include "platform/string_table.h"

namespace zel {
namespace {

constexpr int kStrCreateTcpConnection = 168;
constexpr std::uint32_t kPauseAfterModuleMs = 1000;
constexpr std::uint32_t kPauseAfterNvramEraseMs = 3000;
constexpr std::uint32_t kFinishPauseOneClickMs = 3000;
constexpr std::uint32_t kFinishPauseBeforeRestoreMs = 500;
constexpr std::uint32_t kFinishPauseAfterRestoreMs = 2000;

}  // namespace

int CDownloadManager::RunPosition(int index, CQarnLink* link, const CustomizedInfoSetting& settings) {
  CPositionTask task;
  return task.RunSequence(index, GetPosition(index), link, settings);
}

int CPositionTask::RunSequence(int position, const TerminalIdentity& identity, CQarnLink* link,
                               const CustomizedInfoSetting& settings) {
  CDownloadManager& manager = CDownloadManager::Instance();
  m_nPosition = position;
  m_Identity = identity;
  m_nResult = RESULT_SUCCESS;
  m_nModule = MODULE_TERMINAL;
  m_tStart = TickMs();
  m_pQarnLink = link;
  ClearRunValues();
  m_Settings = settings;

  m_Log.Open(position, manager.m_bOneClick);
  const std::string mac = m_Identity.MacText();
  m_Log.Log("Mac Address: %s", mac.c_str());

  // Each module step runs only while everything before it succeeded; the
  // finish block below always runs.
  [&] {
    ShowStatusId(kStrCreateTcpConnection, COLOUR_RUNNING);
    if (!m_DiagCaller.Connect(m_Identity.IpText())) {
      m_nResult = RESULT_CONNECT_FAILED;
      return;
    }
    if (m_Settings.DO_LT == 1) {
      // Production personalisation is not part of this build: refuse the run
      // rather than upgrade a unit that was meant to be personalised too.
      m_nResult = RESULT_PRODUCTION_UNAVAILABLE;
      m_strDetail = LoadText(RESULT_PRODUCTION_UNAVAILABLE);
      return;
    }
    std::string mobileSn;
    if (m_DiagCaller.AT_QuerySn(mobileSn)) {
      ShowMobileSn(mobileSn);
      m_strMobileSn = mobileSn;
      m_Log.Log("Mobile SN: %s", mobileSn.c_str());
    } else {
      m_Log.Log("Fail to read mobile sn!");
    }
    m_Log.Log("Mac Address: %s", mac.c_str());

    if (manager.IsPackageLoaded(PACKAGE_ROUTER)) {
      m_nModule = MODULE_ROUTER;
      const bool transferred = TransferRouterImages(manager.Package(PACKAGE_ROUTER));
      ReportResult();
      PauseMs(kPauseAfterModuleMs);
      if (!transferred) return;
      m_nModule = MODULE_TERMINAL;
      if (!ClearRouterNvram()) {
        m_nResult = RESULT_NVRAM_ERASE_FAILED;
        return;
      }
      PauseMs(kPauseAfterNvramEraseMs);
    }
    if (manager.IsPackageLoaded(PACKAGE_WIRELESS)) {
      m_nModule = MODULE_WIRELESS;
      const bool downloaded = DownloadWirelessModule(manager.Package(PACKAGE_WIRELESS));
      ReportResult();
      if (!downloaded) return;
      PauseMs(kPauseAfterModuleMs);
    }
  }();

  m_nModule = MODULE_TERMINAL;
  if (manager.m_bOneClick) {
    PauseMs(kFinishPauseOneClickMs);
  } else {
    PauseMs(kFinishPauseBeforeRestoreMs);
    if (m_nResult == RESULT_SUCCESS && !RestoreRouterIp()) m_nResult = RESULT_RESTORE_IP_FAILED;
    PauseMs(kFinishPauseAfterRestoreMs);
  }
  m_DiagCaller.Disconnect();
  ReportResult();
  m_Log.Log("%s", std::string(50, '+').c_str());
  m_Log.Close();
  return m_nResult;
}

}  // namespace zel
