/*
 * Runs the settings dialog shown before the main window. LoadState fills the package paths and
 * m_State from the profile and the settings file. UpdateControls pushes that state into the
 * widgets, and TakeControlValues reads the widgets back. Every handler takes the control values
 * first, so UpdateControls' full rewrite never loses text the operator typed. Package choices go
 * through ValidatePackage, which loads them into the engine. accept checks the IP fields and both
 * packages, then writes the profile paths and the settings file, and stays open if any step fails.
 */
#include "app/settings_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/browse_edit.h"
#include "app/ip_address_edit.h"
#include "app/message_sink.h"
#include "package/firmware_package.h"
#include "platform/profile_file.h"
#include "production/crc_file.h"
#include "text/string_table.h"

namespace zel {
namespace {

// Typing limits for the TAC code and board SN fields; PutLimitedText raises them for longer stored
// values.
constexpr int kTacCodeLimit = 8;
constexpr int kBoardSnLimit = 6;

const char* const kProfileSection = "Setting";
const char* const kRouterFileKey = "RouterFileName";
const char* const kWirelessFileKey = "WirelessFirmwareFileName";

const QString kPackageFilter = QStringLiteral("BIN File (*.bin);;All File (*)");
const QString kScriptFilter = QStringLiteral("ScriptFile (*.bin)");
const QString kCellLockFilter = QStringLiteral("CellLockFile (*.bin)");

// Short conversions between std::string, used by the settings and profile code, and QString, used
// by the widgets.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The arrow comes back even when a message box interrupts the wait.
class CWaitCursor {
 public:
  CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

std::string ReadProfileValue(const char* key) {
  std::string value;
  ReadProfileString(AppProfilePath(), kProfileSection, key, value);
  return value;
}

}  // namespace

// m_State starts from SettingsWindowDefaults; LoadState overwrites it only when the settings file
// opens, so the defaults remain when it cannot.
CSettingDlg::CSettingDlg(IEngineBridge& engine, QWidget* parent)
    : QDialog(parent), m_Engine(engine), m_State(SettingsWindowDefaults()) {
  setWindowTitle(QStringLiteral("LT&MultiDownload Tool"));
  BuildControls();
  LoadState();
}

void CSettingDlg::BuildControls() {
  auto* files = new QGroupBox(QStringLiteral("Please Select File"), this);
  auto* filesGrid = new QGridLayout(files);
  m_pRouterCheck = new QCheckBox(QStringLiteral("Router Module"), files);
  m_pRouterEdit = new CBrowseEdit(files);
  m_pWirelessCheck = new QCheckBox(QStringLiteral("Wireless Module's Firmware"), files);
  m_pWirelessEdit = new CBrowseEdit(files);
  filesGrid->addWidget(m_pRouterCheck, 0, 0);
  filesGrid->addWidget(m_pRouterEdit, 0, 1);
  filesGrid->addWidget(m_pWirelessCheck, 1, 0);
  filesGrid->addWidget(m_pWirelessEdit, 1, 1);
  filesGrid->setColumnStretch(1, 1);
  // Both edits share one validator; the index passed to SetValidator tells ValidatePackage which
  // slot a path is meant for.
  const auto validator = [this](const QString& path, int index) { return ValidatePackage(path, index); };
  m_pRouterEdit->SetFileMode(QStringLiteral("Router Module"), kPackageFilter);
  m_pRouterEdit->SetValidator(validator, PACKAGE_ROUTER);
  m_pWirelessEdit->SetFileMode(QStringLiteral("Wireless Module's Firmware"), kPackageFilter);
  m_pWirelessEdit->SetValidator(validator, PACKAGE_WIRELESS);

  auto* custom = new QGroupBox(QStringLiteral("Customized Info Setting"), this);
  auto* grid = new QGridLayout(custom);
  m_pDoLtCheck = new QCheckBox(QStringLiteral("Do  LT  Workstation"), custom);
  m_pZelType = new QComboBox(custom);
  m_pZelType->addItems({QStringLiteral("eZEL"), QStringLiteral("eZEL_ATP"), QStringLiteral("eZEL_ATP_NEW")});
  m_pZelType->setEnabled(false);  // the type passes through from the file unchanged
  m_pQarnIp = new CIpAddressEdit(custom);
  m_pTacCode = new QLineEdit(custom);
  m_pBoardSn = new QLineEdit(custom);
  m_pTelnetLogin = new QLineEdit(custom);
  m_pTelnetPw = new QLineEdit(custom);
  m_pScriptVer = new QLineEdit(custom);
  m_pGateway = new CIpAddressEdit(custom);
  m_pEmergencyVer = new QLineEdit(custom);

  // Each field takes two grid columns, caption at `column` and field at `column + 1`, so the two
  // field pairs per row fill columns 0 to 3.
  auto addField = [grid, custom](int row, int column, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, custom);
    label->setBuddy(field);
    grid->addWidget(label, row, column);
    grid->addWidget(field, row, column + 1);
  };
  grid->addWidget(m_pDoLtCheck, 0, 0, 1, 2);
  addField(0, 2, QStringLiteral("ZEL Type"), m_pZelType);
  addField(1, 0, QStringLiteral("QARN IP"), m_pQarnIp);
  addField(1, 2, QStringLiteral("TAC Code"), m_pTacCode);
  addField(2, 0, QStringLiteral("Board SN"), m_pBoardSn);
  addField(2, 2, QStringLiteral("Telnet Login"), m_pTelnetLogin);
  addField(3, 0, QStringLiteral("Telnet PW"), m_pTelnetPw);
  addField(3, 2, QStringLiteral("Script Ver"), m_pScriptVer);
  addField(4, 0, QStringLiteral("Gateway"), m_pGateway);
  addField(4, 2, QStringLiteral("Emergency"), m_pEmergencyVer);

  // The button spans columns 0 and 1 and the path spans columns 2 and 3. The path is read-only, so
  // it changes only through the browse actions.
  auto addBrowse = [grid, custom](int row, const QString& caption, QPushButton*& button, QLineEdit*& field) {
    button = new QPushButton(caption, custom);
    // With auto-default off, Enter in a field reaches the default "&Next >" button instead of
    // opening a file dialog.
    button->setAutoDefault(false);
    field = new QLineEdit(custom);
    field->setReadOnly(true);
    grid->addWidget(button, row, 0, 1, 2);
    grid->addWidget(field, row, 2, 1, 2);
  };
  addBrowse(5, QStringLiteral("Browse Telnet"), m_pScriptBrowse, m_pScriptPath);
  addBrowse(6, QStringLiteral("Browse PLMN List"), m_pPlmnBrowse, m_pPlmnPath);
  addBrowse(7, QStringLiteral("Browse Emergency list"), m_pEmergencyBrowse, m_pEmergencyPath);
  addBrowse(8, QStringLiteral("Browse Cell Lock"), m_pCellLockBrowse, m_pCellLockPath);
  // These three browse actions pass cancelEmpties as true; the cell lock action passes false.
  for (QPushButton* button : {m_pScriptBrowse, m_pPlmnBrowse, m_pEmergencyBrowse})
    button->setToolTip(QStringLiteral("Cancelling the file dialog clears the path"));
  // The cell lock is not offered here; its path passes through from the file.
  for (QWidget* widget : std::initializer_list<QWidget*>{m_pCellLockBrowse, m_pCellLockPath}) {
    widget->setEnabled(false);
    widget->hide();
  }
  // Columns 1 and 3 hold the fields, so they take the extra width.
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  auto* buttons = new QDialogButtonBox(this);
  m_pNext = buttons->addButton(QStringLiteral("&Next >"), QDialogButtonBox::AcceptRole);
  m_pCancel = buttons->addButton(QDialogButtonBox::Cancel);
  m_pNext->setDefault(true);
  // Starts disabled; UpdateControls enables it once either package path is set or DO_LT is
  // non-zero.
  m_pNext->setEnabled(false);
  // accepted reaches the overridden accept, which can return without closing the dialog.
  connect(buttons, &QDialogButtonBox::accepted, this, &CSettingDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSettingDlg::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(files);
  layout->addWidget(custom);
  layout->addWidget(buttons);
  setMinimumWidth(560);

  // clicked fires only on user action, so the setChecked calls in UpdateControls do not re-enter
  // these handlers.
  connect(m_pRouterCheck, &QCheckBox::clicked, this,
          [this] { OnPackageCheckClicked(m_pRouterCheck, m_pRouterEdit, m_strRouterPath); });
  connect(m_pWirelessCheck, &QCheckBox::clicked, this,
          [this] { OnPackageCheckClicked(m_pWirelessCheck, m_pWirelessEdit, m_strWirelessPath); });
  connect(m_pDoLtCheck, &QCheckBox::clicked, this, [this] {
    // The values are taken first, so UpdateControls rewriting every field does not throw away
    // unsaved typing.
    TakeControlValues();
    UpdateControls();
  });
  connect(m_pScriptBrowse, &QPushButton::clicked, this, &CSettingDlg::BrowseScript);
  connect(m_pPlmnBrowse, &QPushButton::clicked, this, &CSettingDlg::BrowsePlmnList);
  connect(m_pEmergencyBrowse, &QPushButton::clicked, this, &CSettingDlg::BrowseEmergencyList);
  connect(m_pCellLockBrowse, &QPushButton::clicked, this, &CSettingDlg::BrowseCellLock);
}

void CSettingDlg::LoadState() {
  m_strRouterPath = Q(ReadProfileValue(kRouterFileKey));
  m_strWirelessPath = Q(ReadProfileValue(kWirelessFileKey));
  // The edits are enabled only when the profile held a path, matching the check boxes that
  // UpdateControls sets next.
  m_pRouterEdit->SetPath(m_strRouterPath);
  m_pWirelessEdit->SetPath(m_strWirelessPath);
  m_pRouterEdit->setEnabled(!m_strRouterPath.isEmpty());
  m_pWirelessEdit->setEnabled(!m_strWirelessPath.isEmpty());

  // The result is kept so SaveSettingsFile can try to open the file again.
  m_bIniOpen = m_Ini.Open(CustomizedInfoPath());
  if (!m_bIniOpen) {
    // On failure m_State keeps its defaults and the dialog still opens.
    ShowZelMessage(this, QStringLiteral("Load config file fail"));
  } else {
    ReadSettingsWindowValues(m_Ini, m_State);
  }
  UpdateControls();
}

// Example: with limit 8, a 10-character value gets a maximum length of 10, and a 3-character value
// gets 8.
void CSettingDlg::PutLimitedText(QLineEdit* edit, const std::string& value, int limit) {
  // A longer value edited into the file by hand is shown whole; typing beyond
  // the limit is refused.
  edit->setMaxLength(std::max(limit, static_cast<int>(value.size())));
  edit->setText(Q(value));
}

// Writes the package paths and m_State into every control. The check boxes follow the paths: an
// empty path unchecks its box and disables its edit.
void CSettingDlg::UpdateControls() {
  const bool router = !m_strRouterPath.isEmpty();
  const bool wireless = !m_strWirelessPath.isEmpty();
  m_pRouterCheck->setChecked(router);
  m_pWirelessCheck->setChecked(wireless);
  m_pRouterEdit->setEnabled(router);
  m_pWirelessEdit->setEnabled(wireless);
  m_pRouterEdit->SetPath(m_strRouterPath);
  m_pWirelessEdit->SetPath(m_strWirelessPath);
  m_pDoLtCheck->setChecked(m_State.DO_LT != 0);
  m_pNext->setEnabled(router || wireless || m_State.DO_LT != 0);

  // An out-of-range type, such as 3 with three entries, selects -1 and shows an empty box;
  // TakeControlValues never reads the combo back.
  m_pZelType->setCurrentIndex(m_State.ZEL_TYPE >= 0 && m_State.ZEL_TYPE < m_pZelType->count() ? m_State.ZEL_TYPE : -1);
  m_pQarnIp->setText(Q(m_State.QARN_IP));
  m_pGateway->setText(Q(m_State.GATEWAY_IP));
  PutLimitedText(m_pTacCode, m_State.TAC_CODE, kTacCodeLimit);
  PutLimitedText(m_pBoardSn, m_State.BOARD_SN, kBoardSnLimit);
  m_pTelnetLogin->setText(Q(m_State.TELNET_LOGIN));
  m_pTelnetPw->setText(Q(m_State.TELNET_PW));
  m_pScriptVer->setText(Q(m_State.BCM_SCRIPT_VER));
  m_pEmergencyVer->setText(Q(m_State.EMERGENCY_VER));
  m_pScriptPath->setText(Q(m_State.TELNET_SCRIPT_PATH));
  m_pPlmnPath->setText(Q(m_State.PLMN_LIST));
  m_pEmergencyPath->setText(Q(m_State.EMERGENCY_LIST));
  m_pCellLockPath->setText(Q(m_State.CELL_LOCK_PATH));
}

// Reads back only the editable controls; ZEL_TYPE and the list paths are changed directly by their
// own code, not here.
void CSettingDlg::TakeControlValues() {
  m_strRouterPath = m_pRouterEdit->Path().trimmed();
  m_strWirelessPath = m_pWirelessEdit->Path().trimmed();
  // The check box holds the DO_LT choice until "&Next >" writes it as 1 or 0;
  // a non-zero value from the file stays as it is while the box stays checked.
  if (m_pDoLtCheck->isChecked() != (m_State.DO_LT != 0)) m_State.DO_LT = m_pDoLtCheck->isChecked() ? 1 : 0;
  // Only the IP texts are trimmed; the other fields are stored exactly as typed.
  m_State.QARN_IP = S(m_pQarnIp->text().trimmed());
  m_State.GATEWAY_IP = S(m_pGateway->text().trimmed());
  m_State.TAC_CODE = S(m_pTacCode->text());
  m_State.BOARD_SN = S(m_pBoardSn->text());
  m_State.TELNET_LOGIN = S(m_pTelnetLogin->text());
  m_State.TELNET_PW = S(m_pTelnetPw->text());
  m_State.BCM_SCRIPT_VER = S(m_pScriptVer->text());
  m_State.EMERGENCY_VER = S(m_pEmergencyVer->text());
}

// `checked` is the state after the click. A check opens the browse dialog; an uncheck empties both
// the edit and the stored path.
void CSettingDlg::OnPackageCheckClicked(QCheckBox* check, CBrowseEdit* edit, QString& path) {
  const bool checked = check->isChecked();
  TakeControlValues();
  if (checked) {
    // The box follows the path: a cancelled or refused choice leaves it unchecked.
    if (edit->Browse()) path = edit->Path();
  } else {
    edit->Clear();
    path.clear();
  }
  UpdateControls();
}

// Example: a file parsing as the wireless kind but chosen for the router slot shows the
// type-mismatch message and returns false. An empty path unloads slot `index` and counts as valid.
bool CSettingDlg::ValidatePackage(const QString& path, int index) {
  if (path.isEmpty()) {
    m_Engine.UnloadPackage(index);
    return true;
  }
  int kind = PACKAGE_NONE;
  bool parsed = false;
  {
    CWaitCursor wait;  // a package of tens of megabytes is checked block by block
    parsed = m_Engine.LoadPackageFile(S(path), kind);
  }
  // The wait cursor ended with the block above, so the message boxes below show the normal arrow.
  if (!parsed) {
    MessageSink().ShowMessage(this, Q(LoadText(TEXT_BAD_PACKAGE_FILE)) + QLatin1Char('\n') + path, MessageIcon::Stop,
                              MessageButtons::Ok);
    return false;
  }
  if (kind != index) {
    MessageSink().ShowMessage(this, Q(LoadText(TEXT_PACKAGE_TYPE_MISMATCH)) + QLatin1Char('\n') + path, MessageIcon::Stop,
                              MessageButtons::Ok);
    return false;
  }
  return true;
}

// The file dialog starts at the current value. A chosen file is kept only if CCrcFile can open it;
// otherwise the invalid-file message appears and the value is emptied. When the dialog is
// cancelled, the value is emptied only if cancelEmpties is true.
void CSettingDlg::BrowseListFile(std::string& value, QLineEdit* field, const QString& filter,
                                 const QString& invalidText, bool cancelEmpties) {
  TakeControlValues();
  const QString chosen = MessageSink().ChooseOpenFile(this, QString(), Q(value), filter);
  if (chosen.isEmpty()) {
    if (cancelEmpties) value.clear();
  } else {
    value = S(chosen);
    // The file is opened only to check it and is closed at once.
    CCrcFile file;
    if (file.Open(value)) {
      file.Close();
    } else {
      ShowZelMessage(this, invalidText);
      value.clear();
    }
  }
  // The field is refreshed on every path, including cancel and rejection.
  field->setText(Q(value));
}

void CSettingDlg::BrowseScript() {
  BrowseListFile(m_State.TELNET_SCRIPT_PATH, m_pScriptPath, kScriptFilter, QStringLiteral("Invalid *.bin file"), true);
}

void CSettingDlg::BrowsePlmnList() {
  BrowseListFile(m_State.PLMN_LIST, m_pPlmnPath, kScriptFilter, QStringLiteral("Invalid *.bin file"), true);
}

void CSettingDlg::BrowseEmergencyList() {
  BrowseListFile(m_State.EMERGENCY_LIST, m_pEmergencyPath, kScriptFilter, QStringLiteral("Invalid *.bin file"),
                 true);
}

// Passing false for cancelEmpties means cancelling keeps the previous cell lock path.
void CSettingDlg::BrowseCellLock() {
  BrowseListFile(m_State.CELL_LOCK_PATH, m_pCellLockPath, kCellLockFilter,
                 QStringLiteral("Invalid cell lock *.bin file"), false);
}

bool CSettingDlg::SaveSettingsFile() {
  // The file could not be opened when the window opened: try again now rather
  // than drop the operator's settings without a word.
  if (!m_bIniOpen) m_bIniOpen = m_Ini.Open(CustomizedInfoPath());
  // DO_LT is the first key written; when that write is refused the file cannot
  // take the others either.
  if (!m_bIniOpen || !m_Ini.WriteInt(CUSTOMIZED_INFO_SECTION, "DO_LT", m_State.DO_LT)) {
    // The trimmed last error of the settings file is shown under its path, so the operator sees
    // why the save failed.
    QString reason = Q(m_Ini.LastError()).trimmed();
    ShowZelMessage(this, QStringLiteral("Failed to save config file!\n%1\n%2").arg(Q(CustomizedInfoPath()), reason),
                   MessageIcon::Stop);
    return false;
  }
  WriteCustomizedInfo(m_Ini, m_State);
  return true;
}

// Steps run in order: take values, check IPs, validate both packages, write the profile paths,
// then save the settings file. Any failure returns with the dialog still open.
void CSettingDlg::accept() {
  TakeControlValues();
  // The QARN IP may be empty but must be complete if typed; the gateway must be both complete and
  // non-empty.
  for (CIpAddressEdit* edit : {m_pQarnIp, m_pGateway}) {
    const bool required = edit == m_pGateway;  // discovery searches the gateway's subnet
    if (!edit->IsComplete() || (required && edit->IsEmpty())) {
      const QString name = edit == m_pGateway ? QStringLiteral("Gateway") : QStringLiteral("QARN IP");
      ShowZelMessage(this, QStringLiteral("%1 is not a valid IP address").arg(name));
      edit->setFocus();
      return;
    }
  }
  // Both slots are validated again so the engine holds what is stored; an empty path unloads its
  // slot.
  if (!ValidatePackage(m_strRouterPath, PACKAGE_ROUTER)) return;
  if (!ValidatePackage(m_strWirelessPath, PACKAGE_WIRELESS)) return;
  // The profile paths are written before the settings file, so they stay stored even when
  // SaveSettingsFile then fails.
  WriteProfileString(AppProfilePath(), kProfileSection, kRouterFileKey, S(m_strRouterPath));
  WriteProfileString(AppProfilePath(), kProfileSection, kWirelessFileKey, S(m_strWirelessPath));
  // DO_LT is normalised here, so a file value of 2 with the box checked is saved as 1.
  m_State.DO_LT = m_pDoLtCheck->isChecked() ? 1 : 0;
  if (!SaveSettingsFile()) return;
  QDialog::accept();
}

}  // namespace zel
