#pragma once
// CSettingDlg ("LT&MultiDownload Tool"): before the multi-position window opens
// the operator picks the router and wireless packages and edits the production
// settings of "CustomizedInfo.ini". "&Next >" validates the packages, stores
// everything and closes; any other way out cancels the program start.
#include <QDialog>
#include <string>

#include "app/engine_bridge.h"
#include "production/config_ini.h"
#include "production/customized_info.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zel {

class CBrowseEdit;
class CIpAddressEdit;

class CSettingDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSettingDlg(IEngineBridge& engine, QWidget* parent = nullptr);

  // Opening: the profile's package paths, then the settings file (also run by
  // the constructor; public for tests that change the files first).
  void LoadState();

  // Checks a package file chosen for `index` (0 router, 1 wireless) and stores it
  // in the engine's slot of its kind; an empty path empties slot `index`.
  bool ValidatePackage(const QString& path, int index);

  // The window's state (what "&Next >" stores).
  const CustomizedInfoSetting& State() const { return m_State; }
  QString RouterPath() const { return m_strRouterPath; }
  QString WirelessPath() const { return m_strWirelessPath; }

  // Controls, for tests.
  QCheckBox* RouterCheck() const { return m_pRouterCheck; }
  QCheckBox* WirelessCheck() const { return m_pWirelessCheck; }
  QCheckBox* DoLtCheck() const { return m_pDoLtCheck; }
  CBrowseEdit* RouterEdit() const { return m_pRouterEdit; }
  CBrowseEdit* WirelessEdit() const { return m_pWirelessEdit; }
  QPushButton* NextButton() const { return m_pNext; }
  QComboBox* ZelTypeList() const { return m_pZelType; }
  CIpAddressEdit* QarnIpEdit() const { return m_pQarnIp; }
  CIpAddressEdit* GatewayEdit() const { return m_pGateway; }
  QLineEdit* TacCodeEdit() const { return m_pTacCode; }
  QLineEdit* BoardSnEdit() const { return m_pBoardSn; }
  QLineEdit* TelnetLoginEdit() const { return m_pTelnetLogin; }
  QLineEdit* TelnetPwEdit() const { return m_pTelnetPw; }
  QLineEdit* ScriptVerEdit() const { return m_pScriptVer; }
  QLineEdit* EmergencyVerEdit() const { return m_pEmergencyVer; }
  QPushButton* ScriptBrowseButton() const { return m_pScriptBrowse; }
  QPushButton* PlmnBrowseButton() const { return m_pPlmnBrowse; }
  QPushButton* EmergencyBrowseButton() const { return m_pEmergencyBrowse; }
  QPushButton* CellLockBrowseButton() const { return m_pCellLockBrowse; }
  QLineEdit* ScriptPathEdit() const { return m_pScriptPath; }
  QLineEdit* PlmnPathEdit() const { return m_pPlmnPath; }
  QLineEdit* EmergencyPathEdit() const { return m_pEmergencyPath; }
  QLineEdit* CellLockPathEdit() const { return m_pCellLockPath; }

  // The browse actions of the list files (public for tests and the keyboard).
  void BrowseScript();
  void BrowsePlmnList();
  void BrowseEmergencyList();
  void BrowseCellLock();

 public slots:
  void accept() override;  // "&Next >"

 private:
  void BuildControls();
  void UpdateControls();
  void TakeControlValues();
  void OnPackageCheckClicked(QCheckBox* check, CBrowseEdit* edit, QString& path);
  void BrowseListFile(std::string& value, QLineEdit* field, const QString& filter, const QString& invalidText,
                      bool cancelEmpties);
  void PutLimitedText(QLineEdit* edit, const std::string& value, int limit);
  bool SaveSettingsFile();

  IEngineBridge& m_Engine;
  CustomizedInfoSetting m_State;
  QString m_strRouterPath;
  QString m_strWirelessPath;
  CConfigIni m_Ini;
  bool m_bIniOpen = false;

  QCheckBox* m_pRouterCheck = nullptr;
  CBrowseEdit* m_pRouterEdit = nullptr;
  QCheckBox* m_pWirelessCheck = nullptr;
  CBrowseEdit* m_pWirelessEdit = nullptr;
  QPushButton* m_pNext = nullptr;
  QPushButton* m_pCancel = nullptr;
  QCheckBox* m_pDoLtCheck = nullptr;
  QComboBox* m_pZelType = nullptr;
  CIpAddressEdit* m_pQarnIp = nullptr;
  QLineEdit* m_pTacCode = nullptr;
  QLineEdit* m_pBoardSn = nullptr;
  QLineEdit* m_pTelnetLogin = nullptr;
  QLineEdit* m_pTelnetPw = nullptr;
  QLineEdit* m_pScriptVer = nullptr;
  CIpAddressEdit* m_pGateway = nullptr;
  QLineEdit* m_pEmergencyVer = nullptr;
  QPushButton* m_pScriptBrowse = nullptr;
  QLineEdit* m_pScriptPath = nullptr;
  QPushButton* m_pPlmnBrowse = nullptr;
  QLineEdit* m_pPlmnPath = nullptr;
  QPushButton* m_pEmergencyBrowse = nullptr;
  QLineEdit* m_pEmergencyPath = nullptr;
  QPushButton* m_pCellLockBrowse = nullptr;
  QLineEdit* m_pCellLockPath = nullptr;
};

}  // namespace zel
