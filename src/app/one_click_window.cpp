#include "app/one_click_window.h"

#include <QLabel>
#include <QPushButton>

#include "app/app_resources.h"
#include "app/message_sink.h"
#include "platform/paths.h"
#include "platform/string_table.h"

namespace zel {
namespace {

constexpr int kRouterTypeName = 147;
constexpr int kWirelessTypeName = 150;
constexpr int kTextAreYouSure = 156;

QString Text(int id) { return QString::fromStdString(LoadText(id)); }

}  // namespace

COneClickDlg::COneClickDlg(IEngineBridge& engine, QWidget* parent)
    : CZelDownloadDlg(engine, true, parent), m_strPackageDirectory(ProgramDirectory()) {
  SetColumns({{141, 16}, {143, 15}, {144, 15}, {146, 7}, {145, 20}});
  const std::string title = ReadTitleResource();
  SetTitleText(QString::fromStdString(title));
  SetVersionText(QString::fromStdString(ModuleVersionValue("ProductVersion")));
  SetCaptionIds(157, 139);
  SetIcons(AppIcon::Check, AppIcon::Upgrade);
  ShowTerminalLine(true);
}

COneClickDlg::~COneClickDlg() { JoinWorker(); }

bool COneClickDlg::Initialise() {
  // Both slots are tried: a program may carry either package, both or neither.
  const bool router = Engine().LoadEmbeddedPackage(0, RES_ROUTER_PACKAGE);
  const bool wireless = Engine().LoadEmbeddedPackage(1, RES_WIRELESS_PACKAGE);
  m_bEmbedded = router || wireless;
  m_Rows[0].typeName = LoadText(kRouterTypeName);
  m_Rows[1].typeName = LoadText(kWirelessTypeName);
  return CZelDownloadDlg::Initialise();
}

void COneClickDlg::OnFirstButtonAction() {
  List()->DeleteAllRows();
  CheckOptions options;
  options.packagesLoaded = m_bEmbedded;
  options.directory = m_strPackageDirectory;
  std::uint32_t allowWord = 0;
  const bool allowRead = ReadResourceWord(RES_ALLOW_WORD, allowWord);
  options.allowWord = allowWord;
  const std::string previousWireless = m_Rows[1].currentVersion;
  StartWorker([this, options, allowRead, previousWireless]() -> std::function<void()> {
    const CheckOutcome outcome = Engine().RunCheck(options, previousWireless);
    return [this, outcome, allowRead] { FinishCheck(outcome, allowRead); };
  });
}

void COneClickDlg::FinishCheck(const CheckOutcome& outcome, bool allowRead) {
  bool allowed = false;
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
        if (row.loaded) {
          list->SetCellText(i, COL_CURRENT, QString::fromStdString(row.currentVersion));
          list->SetCellText(i, COL_UPGRADE, QString::fromStdString(row.packageVersion));
          list->SetRowColour(i, ColourFromRef(row.matches ? COLOUR_SUCCESS : COLOUR_FAILURE));
        } else {
          list->SetRowColour(i, palette().color(QPalette::Disabled, QPalette::Text));
        }
        list->SetCellText(i, COL_STATUS, Text(row.statusId));
      }
      list->LayoutColumns();
      allowed = outcome.allowed;
    }
  }
  ApplyButtonCommand(CMD_ENABLE, 1);
  if (allowed) {
    ApplyButtonCommand(CMD_ENABLE, 2);
    StartShortLoopTimer();
  }
}

bool COneClickDlg::ConfirmClose() {
  return MessageSink().ShowMessage(this, Text(kTextAreYouSure), MessageIcon::Exclamation, MessageButtons::YesNo) ==
         MessageAnswer::Yes;
}

void COneClickDlg::ShowStatus(int, int module, const std::string& text, std::uint32_t colour) {
  PostToGui([this, module, text = QString::fromStdString(text), colour] {
    if (module != MODULE_ROUTER && module != MODULE_WIRELESS) {
      SetTerminalStatus(text, ColourFromRef(colour));
      return;
    }
    List()->SetRowColour(module, ColourFromRef(colour));
    List()->SetCellText(module, COL_STATUS, text);
    List()->WidenColumnToText(COL_STATUS, text);
  });
}

void COneClickDlg::ShowPercent(int, int module, int percent) {
  PostToGui([this, module, percent] { List()->SetCellText(module, COL_PERCENT, QStringLiteral("%1%").arg(percent)); });
}

void COneClickDlg::ShowPercentText(int, int module, const std::string& text) {
  PostToGui([this, module, text = QString::fromStdString(text)] { List()->SetCellText(module, COL_PERCENT, text); });
}

void COneClickDlg::ShowMobileSn(int, const std::string&) {}

}  // namespace zel
