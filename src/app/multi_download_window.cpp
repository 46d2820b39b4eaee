/*
 * Specialises the shared download window for many positions. The constructor sets six columns, the
 * multi-download title and captions, and a settings step that Initialise runs before the base
 * initialisation. The first button clears the list and runs discovery on a worker. The worker's
 * returned closure runs FinishDiscovery, which fills one row per position and enables Start only
 * when something was found. IDisplay reports are posted to the GUI thread, where the row index is
 * the position number.
 */
#include "app/multi_download_window.h"

#include "app/app_resources.h"
#include "app/message_sink.h"
#include "app/settings_window.h"
#include "text/string_table.h"

namespace zel {
namespace {

}  // namespace

CMultiDldDlg::CMultiDldDlg(IEngineBridge& engine, QWidget* parent) : CZelDownloadDlg(engine, false, parent) {
  SetColumns({{TEXT_COLUMN_NUM, 3},
              {TEXT_COLUMN_MAC, 18},
              {TEXT_COLUMN_IP, 15},
              {TEXT_COLUMN_MOBILE_SN, 18},
              {TEXT_COLUMN_PERCENT, 7},
              {TEXT_COLUMN_STATUS, 20}});
  SetTitleText(QStringLiteral("ZEL Multi-download"));
  SetVersionText(QString::fromStdString(ModuleVersionValue("SpecialBuild")));
  SetCaptionIds(TEXT_GET_MAC_IP_BUTTON, TEXT_START_DOWNLOAD_BUTTON);
  SetIcons(AppIcon::Discover, AppIcon::Start);
  // The settings dialog works on the same engine bridge; accepting it returns true, while any
  // other ending returns false and Initialise stops.
  m_SettingsStep = [this] {
    CSettingDlg settings(Engine());
    return settings.exec() == QDialog::Accepted;
  };
}

// Joining here lets a running discovery finish before the members its closure uses are destroyed.
CMultiDldDlg::~CMultiDldDlg() { JoinWorker(); }

bool CMultiDldDlg::Initialise() {
  if (m_SettingsStep && !m_SettingsStep()) return false;
  return CZelDownloadDlg::Initialise();
}

void CMultiDldDlg::OnFirstButtonAction() {
  List()->DeleteAllRows();
  // The gateway is copied now, so a settings change made during discovery does not reach the
  // running worker.
  const std::string gateway = Settings().GATEWAY_IP;
  // Discovery waits for replies for seconds; it runs off the window's thread so
  // the window keeps painting and answering.
  StartWorker([this, gateway]() -> std::function<void()> {
    std::vector<std::string> notes;
    const bool found = Engine().DiscoverAll(gateway, notes);
    std::vector<PositionText> positions;
    if (found) positions = Engine().Positions();
    // Notes and positions are captured by value, so the GUI-thread closure owns its copies once
    // the worker returns.
    return [this, found, notes, positions] { FinishDiscovery(found, notes, positions); };
  });
}

void CMultiDldDlg::FinishDiscovery(bool found, const std::vector<std::string>& notes,
                                   const std::vector<PositionText>& positions) {
  // What discovery could not do (an ARP flush that did not start, a terminal
  // that would not take its address) is said once, before the list is shown.
  if (!notes.empty()) {
    QStringList lines;
    for (const std::string& note : notes) lines << QString::fromStdString(note);
    ShowZelMessage(this, lines.join(QLatin1Char('\n')));
  }
  if (found) {
    CStatusList* list = List();
    const QString ready = QString::fromStdString(LoadText(TEXT_READY));
    for (int i = 0; i < static_cast<int>(positions.size()); ++i) {
      const PositionText& position = positions[static_cast<std::size_t>(i)];
      list->InsertRow(i);
      // Row i shows the number i + 1, so positions are listed from 1.
      list->SetCellText(i, COL_NUM, QString::number(i + 1));
      list->SetCellText(i, COL_MAC, QString::fromStdString(position.mac));
      list->SetCellText(i, COL_IP, QString::fromStdString(position.ip));
      list->SetCellText(i, COL_STATUS, ready);
      list->SetRowColour(i, DisplayColour(Colour::kSuccess));
    }
    list->LayoutColumns();
    ApplyButtonCommand(ButtonCommand::kEnable, WindowButton::kFirst);
    ApplyButtonCommand(ButtonCommand::kEnable, WindowButton::kSecond);
  } else {
    ApplyButtonCommand(ButtonCommand::kEnable, WindowButton::kFirst);
    // A failed discovery leaves only "Get MAC && IP" usable, so a run can never start on an empty
    // or stale list.
    ApplyButtonCommand(ButtonCommand::kDisable, WindowButton::kSecond);
  }
  StartShortLoopTimer();
}

void CMultiDldDlg::ShowStatus(int position, Module, const std::string& text, Colour colour) {
  PostToGui([this, position, text = QString::fromStdString(text), colour] {
    // A report for a position with no row, such as one arriving after the list was cleared, is
    // dropped.
    if (position < 0 || position >= List()->RowCount()) return;
    List()->SetRowColour(position, DisplayColour(colour));
    List()->SetCellText(position, COL_STATUS, text);
    List()->WidenColumnToText(COL_STATUS, text);
  });
}

void CMultiDldDlg::ShowPercent(int position, Module, int percent) {
  PostToGui([this, position, percent] {
    // The percent is shown with a trailing sign, e.g. 42 becomes "42%".
    List()->SetCellText(position, COL_PERCENT, QStringLiteral("%1%").arg(percent));
  });
}

void CMultiDldDlg::ShowPercentText(int position, Module, const std::string& text) {
  PostToGui([this, position, text = QString::fromStdString(text)] { List()->SetCellText(position, COL_PERCENT, text); });
}

void CMultiDldDlg::ShowMobileSn(int position, const std::string& text) {
  PostToGui([this, position, text = QString::fromStdString(text)] { List()->SetCellText(position, COL_MOBILE_SN, text); });
}

}  // namespace zel
