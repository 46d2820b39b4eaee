/*
 * Specialises the shared download window for a single terminal, with one list row per module.
 * Initialise loads any compiled-in packages and the row type names. The first button reads the
 * allow word from resources and runs the check on a worker, passing the wireless version seen last
 * time. FinishCheck then fills both rows and enables Upgrade only when the check allowed it.
 * Engine reports are posted to the GUI thread and routed by module; reports for the whole terminal
 * go to the status line.
 */
#include "app/one_click_window.h"

#include <QLabel>
#include <QPushButton>

#include "app/app_resources.h"
#include "app/message_sink.h"
#include "platform/paths.h"
#include "text/string_table.h"

namespace zel {
namespace {

QString Text(int id) { return QString::fromStdString(LoadText(id)); }

// The list row of a module: the router module's row first, the wireless
// module's second (a report about no module has no row).
int RowOf(Module module) { return static_cast<int>(module); }

}  // namespace

COneClickDlg::COneClickDlg(IEngineBridge& engine, QWidget* parent)
    : CZelDownloadDlg(engine, true, parent), m_strPackageDirectory(ProgramDirectory()) {
  SetColumns({{TEXT_COLUMN_TYPE, 16},
              {TEXT_COLUMN_CURRENT_VERSION, 15},
              {TEXT_COLUMN_UPGRADE_VERSION, 15},
              {TEXT_COLUMN_PERCENT, 7},
              {TEXT_COLUMN_STATUS, 20}});
  const std::string title = ReadTitleResource();
  SetTitleText(QString::fromStdString(title));
  SetVersionText(QString::fromStdString(ModuleVersionValue("ProductVersion")));
  SetCaptionIds(TEXT_CHECK_BUTTON, TEXT_UPGRADE_BUTTON);
  SetIcons(AppIcon::Check, AppIcon::Upgrade);
  ShowTerminalLine(true);
}

COneClickDlg::~COneClickDlg() { JoinWorker(); }

bool COneClickDlg::Initialise() {
  // Both slots are tried: a program may carry either package, both or neither.
  const bool router = Engine().LoadEmbeddedPackage(PACKAGE_ROUTER, RES_ROUTER_PACKAGE);
  const bool wireless = Engine().LoadEmbeddedPackage(PACKAGE_WIRELESS, RES_WIRELESS_PACKAGE);
  // Either package alone counts as embedded, and the check is then told packages are loaded rather
  // than given only the directory.
  m_bEmbedded = router || wireless;
  m_Rows[0].typeName = LoadText(TEXT_ROUTER_TYPE_NAME);
  m_Rows[1].typeName = LoadText(TEXT_WIRELESS_TYPE_NAME);
  return CZelDownloadDlg::Initialise();
}

void COneClickDlg::OnFirstButtonAction() {
  List()->DeleteAllRows();
  CheckOptions options;
  options.packagesLoaded = m_bEmbedded;
  options.directory = m_strPackageDirectory;
  std::uint32_t allowWord = 0;
  // A missing or short resource leaves the word 0; allowRead carries that failure to FinishCheck,
  // which then lists no rows.
  const bool allowRead = ReadResourceWord(RES_ALLOW_WORD, allowWord);
  options.allowWord = allowWord;
  // m_Rows is written by FinishCheck on the GUI thread, so the worker gets its own copy of the
  // last wireless version.
  const std::string previousWireless = m_Rows[1].currentVersion;
  StartWorker([this, options, allowRead, previousWireless]() -> std::function<void()> {
    const CheckOutcome outcome = Engine().RunCheck(options, previousWireless);
    return [this, outcome, allowRead] { FinishCheck(outcome, allowRead); };
  });
}

void COneClickDlg::FinishCheck(const CheckOutcome& outcome, bool allowRead) {
  bool allowed = false;
  // A non-zero messageId shows that message instead; the stored versions and rows stay as they
  // were, and only Check is re-enabled.
  if (outcome.messageId != 0) {
    ShowZelMessageId(this, outcome.messageId);
  } else {
    // The versions read this time stay for the next check, whatever follows.
    for (std::size_t i = 0; i < m_Rows.size(); ++i) m_Rows[i].currentVersion = outcome.rows[i].currentVersion;
    if (!allowRead) {
      ShowZelMessage(this, QStringLiteral("Can't read allow setting fail"));
    } else {
      CStatusList* list = List();
      for (int i = 0; i < 2; ++i) {
        const CheckRow& row = outcome.rows[static_cast<std::size_t>(i)];
        m_Rows[static_cast<std::size_t>(i)].matches = row.matches;
        list->InsertRow(i);
        list->SetCellText(i, COL_TYPE, QString::fromStdString(m_Rows[static_cast<std::size_t>(i)].typeName));
        // The row of a package that is not loaded shows only its type name and status, greyed in
        // the palette's disabled text colour.
        if (row.loaded) {
          list->SetCellText(i, COL_CURRENT, QString::fromStdString(row.currentVersion));
          list->SetCellText(i, COL_UPGRADE, QString::fromStdString(row.packageVersion));
          list->SetRowColour(i, DisplayColour(row.matches ? Colour::kSuccess : Colour::kFailure));
        } else {
          list->SetRowColour(i, palette().color(QPalette::Disabled, QPalette::Text));
        }
        list->SetCellText(i, COL_STATUS, Text(row.statusId));
      }
      list->LayoutColumns();
      // With the allow word unread this line is never reached, so Upgrade stays disabled even if
      // the check allowed it.
      allowed = outcome.allowed;
    }
  }
  ApplyButtonCommand(ButtonCommand::kEnable, WindowButton::kFirst);
  // Example: messageId 0, the allow word read and outcome.allowed true enable both buttons and
  // start the short loop timer; every other path enables only Check.
  if (allowed) {
    ApplyButtonCommand(ButtonCommand::kEnable, WindowButton::kSecond);
    StartShortLoopTimer();
  }
}

bool COneClickDlg::ConfirmClose() {
  return MessageSink().ShowMessage(this, Text(TEXT_ARE_YOU_SURE), MessageIcon::Exclamation, MessageButtons::YesNo) ==
         MessageAnswer::Yes;
}

void COneClickDlg::ShowStatus(int, Module module, const std::string& text, Colour colour) {
  PostToGui([this, module, text = QString::fromStdString(text), colour] {
    // A report tagged with neither module concerns the terminal as a whole and goes to the line
    // under the list, not to a row.
    if (module != Module::kRouter && module != Module::kWireless) {
      SetTerminalStatus(text, DisplayColour(colour));
      return;
    }
    const int row = RowOf(module);
    List()->SetRowColour(row, DisplayColour(colour));
    List()->SetCellText(row, COL_STATUS, text);
    List()->WidenColumnToText(COL_STATUS, text);
  });
}

void COneClickDlg::ShowPercent(int, Module module, int percent) {
  PostToGui([this, module, percent] {
    List()->SetCellText(RowOf(module), COL_PERCENT, QStringLiteral("%1%").arg(percent));
  });
}

void COneClickDlg::ShowPercentText(int, Module module, const std::string& text) {
  PostToGui([this, module, text = QString::fromStdString(text)] { List()->SetCellText(RowOf(module), COL_PERCENT, text); });
}

// The one-click list has no serial column, so serial reports are ignored.
void COneClickDlg::ShowMobileSn(int, const std::string&) {}

}  // namespace zel
