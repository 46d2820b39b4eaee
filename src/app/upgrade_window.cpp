/*
 * Builds the window both front ends share: two large buttons above the status list, plus an
 * optional terminal status line, all placed by ComputeUpgradeLayout on every resize. A button
 * press disables both buttons. The first button then hands control to the front end's
 * OnFirstButtonAction. The second button starts the all-positions run through StartWorker: the job
 * runs on a worker thread and returns a continuation that PostToGui queues back to the window's
 * thread. m_bBusy is raised before the worker starts and cleared only inside that continuation, so
 * presses from loop-test timers or posted commands are dropped while a job runs. Initialise must
 * follow the subclass setters.
 */
#include "app/upgrade_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <vector>

#include "app/app_resources.h"
#include "app/message_sink.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "text/string_table.h"

namespace zel {
namespace {

constexpr int kButtonWidth = 200;
constexpr int kButtonHeight = 50;
constexpr int kTop = 6;
constexpr int kListTop = 62;
constexpr int kFooterHeight = 26;

const char* const kProfileSection = "Setting";
const char* const kPlacementKey = "Window Position";
const char* const kWaitingCaption = "Waiting for next test(10s)";
const char* const kManualFile = "zel-manual.html";

QString Text(int id) { return QString::fromStdString(LoadText(id)); }

// Sets a caption in the button's large font. A caption too long for it beside
// the icon ("Waiting for next test(10s)") gets the whole button in a smaller
// font, never below the window's own.
void SetFittingCaption(QPushButton* button, const QString& caption, const QFont& large, const QIcon& icon,
                       const QFont& normal) {
  // What the button shows: "&Check" as "Check", "Get MAC && IP" as "Get MAC & IP".
  QString shown;
  // Each '&' that has a character after it is skipped and that character kept, so "&&" shows one
  // '&'; a lone trailing '&' is kept as it is.
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  // The text's room is the button width less the icon and this margin, e.g. a 200-pixel button
  // with a 32-pixel icon leaves 200 - 32 - 24 = 144 pixels.
  constexpr int kMargins = 24;
  const auto fits = [&shown](const QFont& font, int room) {
    return QFontMetrics(font).horizontalAdvance(shown) <= room;
  };
  QFont font = large;
  bool withIcon = true;
  int room = button->width() - button->iconSize().width() - kMargins;
  // If the text is too wide beside the icon, the icon is dropped to free the whole width. The font
  // then shrinks in half-point steps until the text fits or reaches the window's normal size; at
  // that size it stops even if the text still overflows.
  if (!fits(font, room)) {
    withIcon = false;
    room = button->width() - kMargins;
    while (font.pointSizeF() > normal.pointSizeF() && !fits(font, room)) font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  // The icon is cleared only when the text needed the full width, so a later, shorter caption puts
  // the icon back.
  button->setIcon(withIcon ? icon : QIcon());
  button->setFont(font);
  // The caption is set with its '&' markers so the mnemonic stays; only the width test used the
  // stripped text.
  button->setText(caption);
}

}  // namespace

// The two fixed buttons get equal gaps: a is a third of the width left over, e.g. width 960 gives
// a = (960 - 400) / 3 = 186, so the buttons sit at x 186 and 572. The list runs from y 62 with
// 10-pixel side margins to 6 pixels above the bottom. With a 26-pixel footer, the list ends 2
// pixels above it and the footer ends 4 pixels above the bottom.
UpgradeLayout ComputeUpgradeLayout(int width, int height, int footerHeight) {
  UpgradeLayout layout;
  const int a = (width - 2 * kButtonWidth) / 3;
  layout.firstButton = QRect(a, kTop, kButtonWidth, kButtonHeight);
  layout.secondButton = QRect(2 * a + kButtonWidth, kTop, kButtonWidth, kButtonHeight);
  layout.list = QRect(10, kListTop, width - 20, height - 68 - footerHeight);
  if (footerHeight > 0) layout.footer = QRect(10, height - 4 - footerHeight, width - 20, footerHeight);
  return layout;
}

// The file name is appended to ConfigDirectory() with no separator added between them.
std::string LoopTestMarkerPath() { return ConfigDirectory() + "LoopTest.ini"; }

// Looks beside the program first, then in share/doc/zel one level above it; the first file found
// is returned as a canonical path with links resolved.
QString FindManualPage() {
  const std::string dir = ProgramDirectory();
  for (const std::string& candidate : {dir + kManualFile, dir + "../share/doc/zel/" + kManualFile}) {
    if (FileExists(candidate)) return QFileInfo(QString::fromStdString(candidate)).canonicalFilePath();
  }
  return {};
}

// Widgets are created without geometry; positions come from LayoutControls, which runs from
// Initialise and on each resize.
CZelDownloadDlg::CZelDownloadDlg(IEngineBridge& engine, bool oneClick, QWidget* parent)
    : QDialog(parent), m_Engine(engine), m_bOneClick(oneClick) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  setMinimumSize(MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT);
  resize(960, 440);

  // The dialog font, three points larger and bold; SetFittingCaption starts from it and never
  // shrinks below the dialog's own font.
  m_ButtonFont = font();
  m_ButtonFont.setPointSizeF(m_ButtonFont.pointSizeF() + 3);
  m_ButtonFont.setBold(true);
  m_pFirst = new QPushButton(this);
  m_pSecond = new QPushButton(this);
  for (QPushButton* button : {m_pFirst, m_pSecond}) {
    button->setFont(m_ButtonFont);
    button->setIconSize(QSize(32, 32));
  }
  // Both buttons are auto-default, so Enter presses the focused one; the first is the fallback
  // default.
  m_pFirst->setDefault(true);
  m_pFirst->setAutoDefault(true);
  m_pSecond->setAutoDefault(true);
  m_pSecond->setEnabled(false);
  m_pList = new CStatusList(this);
  m_pTerminalLine = new QLabel(this);
  m_pTerminalLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont lineFont = m_pTerminalLine->font();
  lineFont.setBold(true);
  m_pTerminalLine->setFont(lineFont);
  m_pTerminalLine->hide();
  setTabOrder(m_pFirst, m_pSecond);

  connect(m_pFirst, &QPushButton::clicked, this, &CZelDownloadDlg::OnFirstClicked);
  connect(m_pSecond, &QPushButton::clicked, this, &CZelDownloadDlg::OnSecondClicked);
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, &CZelDownloadDlg::OpenManual);
}

// The worker is joined before the window is detached from the engine, so a running job cannot
// report to a window being destroyed.
CZelDownloadDlg::~CZelDownloadDlg() {
  JoinWorker();
  m_Engine.Attach(m_bOneClick, nullptr);
}

// The icons are kept so that SetFittingCaption can restore an icon it removed for a long caption.
void CZelDownloadDlg::SetIcons(AppIcon first, AppIcon second) {
  m_FirstIcon = MakeAppIcon(first);
  m_SecondIcon = MakeAppIcon(second);
  m_pFirst->setIcon(m_FirstIcon);
  m_pSecond->setIcon(m_SecondIcon);
}

bool CZelDownloadDlg::Initialise() {
  setWindowIcon(MakeAppIcon(AppIcon::Window));
  // The window is attached to the engine first; the title and captions then use texts the subclass
  // must already have set.
  m_Engine.Attach(m_bOneClick, this);
  RestorePlacement();

  QString title = m_strTitle + QStringLiteral(" - ") + m_strVersion + QStringLiteral(" - ") +
                  QString::fromStdString(BuildDateText());
  setWindowTitle(title);

  // The columns reach the list only here, so SetColumns called after Initialise does not change
  // the list.
  m_pList->SetColumns(m_Columns);
  m_pTerminalLine->setVisible(m_bTerminalLine);
  LayoutControls();

  // Loop-test mode depends on whether the marker file exists at start-up and is not checked again.
  m_bLoopTest = FileExists(LoopTestMarkerPath());
  UpdateCaptions();

  CConfigIni ini;
  if (!LoadCustomizedInfo(ini, m_Settings)) {
    ShowZelMessage(this, QStringLiteral("Failed to load config file!"));
    return true;  // the window still opens, with production mode off
  }
  // Production mode (DO_LT 1) opens the factory links here once the production
  // front end exists; until then the link table stays empty and the engine
  // refuses production runs with a status text on the row.
  return true;
}

QString CZelDownloadDlg::FirstCaption() const { return m_pFirst->text(); }

void CZelDownloadDlg::UpdateCaptions() {
  SetFittingCaption(m_pFirst, Text(m_nFirstCaptionId), m_ButtonFont, m_FirstIcon, font());
  SetFittingCaption(m_pSecond, Text(m_nSecondCaptionId), m_ButtonFont, m_SecondIcon, font());
}

// A queued connection runs the call later in the window's event loop, even when posted from the
// window's own thread.
void CZelDownloadDlg::PostToGui(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void CZelDownloadDlg::PostButtonCommand(ButtonCommand command, WindowButton button) {
  PostToGui([this, command, button] { ApplyButtonCommand(command, button); });
}

// kEnable and kDisable with WindowButton::kNone change nothing. Enabling the first button in
// loop-test mode also arms a press after the scaled pause; OnFirstClicked drops that press if a
// job is running by then.
void CZelDownloadDlg::ApplyButtonCommand(ButtonCommand command, WindowButton button) {
  switch (command) {
    case ButtonCommand::kEnable:
      if (button == WindowButton::kFirst) {
        m_pFirst->setEnabled(true);
        m_pFirst->setFocus();
        if (m_bLoopTest) QTimer::singleShot(ScalePause(LOOP_FIRST_DELAY_MS), this, &CZelDownloadDlg::OnFirstClicked);
      } else if (button == WindowButton::kSecond) {
        m_pSecond->setEnabled(true);
        m_pSecond->setFocus();
      }
      break;
    case ButtonCommand::kDisable:
      if (button == WindowButton::kFirst) m_pFirst->setEnabled(false);
      if (button == WindowButton::kSecond) m_pSecond->setEnabled(false);
      break;
    case ButtonCommand::kClickFirst: OnFirstClicked(); break;
    case ButtonCommand::kClickSecond: OnSecondClicked(); break;
    case ButtonCommand::kFocusFirst: m_pFirst->setFocus(); break;
    case ButtonCommand::kFocusSecond: m_pSecond->setFocus(); break;
    // kRefresh and any value outside the enum redraw both captions, which also replaces a shrunk
    // waiting caption.
    case ButtonCommand::kRefresh:
    default: UpdateCaptions(); break;
  }
}

void CZelDownloadDlg::StartShortLoopTimer() {
  if (m_bLoopTest) QTimer::singleShot(ScalePause(LOOP_SECOND_DELAY_MS), this, &CZelDownloadDlg::OnSecondClicked);
}

// Joining first keeps at most one worker thread. m_bBusy is raised on the calling thread before
// the thread starts, so presses right after this are already refused. The job's returned function
// runs on the window's thread after m_bBusy is cleared; an empty function only clears the flag.
void CZelDownloadDlg::StartWorker(std::function<std::function<void()>()> job) {
  JoinWorker();
  m_bBusy = true;
  std::lock_guard<std::mutex> guard(m_WorkerLock);
  m_Worker = std::thread([this, job = std::move(job)] {
    std::function<void()> then = job();
    PostToGui([this, then = std::move(then)] {
      m_bBusy = false;
      if (then) then();
    });
  });
}

// Blocks until the job's own function returns; its queued continuation may still be waiting in the
// event loop.
void CZelDownloadDlg::JoinWorker() {
  std::lock_guard<std::mutex> guard(m_WorkerLock);
  if (m_Worker.joinable()) m_Worker.join();
}

void CZelDownloadDlg::OnFirstClicked() {
  // Loop-test timers press buttons without looking at them: never start a
  // second job over a running one.
  if (m_bBusy) return;
  m_pFirst->setEnabled(false);
  m_pSecond->setEnabled(false);
  // A previous status is cleared so it does not stay beside the new action's reports.
  SetTerminalStatus(QString(), QColor());
  OnFirstButtonAction();
}

void CZelDownloadDlg::OnSecondClicked() {
  if (m_bBusy) return;
  m_pFirst->setEnabled(false);
  m_pSecond->setEnabled(false);
  SetTerminalStatus(QString(), QColor());
  // While m_bIdle is false, reject refuses to close; the suspend inhibitor is held over the same
  // span.
  m_bIdle = false;
  m_SuspendInhibitor.Acquire(QStringLiteral("ZEL"), QStringLiteral("Firmware upgrade in progress"));
  // The settings are copied so the worker reads a snapshot, not the member on the window's thread.
  const CustomizedInfoSetting settings = m_Settings;
  StartWorker([this, settings]() -> std::function<void()> {
    const int ran = m_Engine.RunAllPositions(settings);
    if (ran > 0) {
      // The worker thread may not touch the button, so the waiting caption is posted; the worker
      // then sleeps REARM_WAIT_MS itself, keeping the window busy for that time.
      PostToGui([this] {
        SetFittingCaption(m_pFirst, QString::fromLatin1(kWaitingCaption), m_ButtonFont, m_FirstIcon, font());
      });
      PauseMs(REARM_WAIT_MS);
    }
    return [this, ran] {
      // Only a run that did something replaces the waiting caption; when ran is zero or less there
      // was no wait and no waiting caption.
      if (ran > 0) UpdateCaptions();
      // Columns widened for texts of the run fit what the rows say now.
      m_pList->LayoutColumns();
      // A step still shown as running on the terminal line is over.
      if (m_TerminalColour == DisplayColour(Colour::kRunning)) SetTerminalStatus(QString(), QColor());
      // The window becomes closable and sleep is allowed again only after the wait and the
      // clean-up above.
      m_bIdle = true;
      m_SuspendInhibitor.Release();
      // With nothing to run the window re-arms at once instead of leaving both
      // buttons disabled for good.
      ApplyButtonCommand(ButtonCommand::kEnable, WindowButton::kFirst);
    };
  });
}

void CZelDownloadDlg::SetTerminalStatus(const QString& text, const QColor& colour) {
  // The colour is kept so the end of a run can tell whether the line still shows a running step.
  m_TerminalColour = colour;
  m_pTerminalLine->setText(text);
  QPalette palette = m_pTerminalLine->palette();
  // An invalid colour falls back to the window's own text colour.
  palette.setColor(QPalette::WindowText, colour.isValid() ? colour : this->palette().color(QPalette::WindowText));
  m_pTerminalLine->setPalette(palette);
}

void CZelDownloadDlg::LayoutControls() {
  // Without a terminal line the footer height is 0, so the list takes that space and the label
  // gets an empty rectangle.
  const UpgradeLayout layout = ComputeUpgradeLayout(width(), height(), m_bTerminalLine ? kFooterHeight : 0);
  m_pFirst->setGeometry(layout.firstButton);
  m_pSecond->setGeometry(layout.secondButton);
  m_pList->setGeometry(layout.list);
  m_pTerminalLine->setGeometry(layout.footer);
  m_pList->LayoutColumns();
}

void CZelDownloadDlg::resizeEvent(QResizeEvent* event) {
  // The base class handles the event first; the widgets are then placed for the new size.
  QDialog::resizeEvent(event);
  LayoutControls();
}

void CZelDownloadDlg::reject() {
  // Checking m_bBusy as well covers jobs started by the first button, which do not clear m_bIdle.
  if (!m_bIdle || m_bBusy) {
    ShowZelMessageId(this, TEXT_UPGRADE_IN_PROCESS);
    return;
  }
  if (!ConfirmClose()) return;
  SavePlacement();
  QDialog::reject();
}

void CZelDownloadDlg::RestorePlacement() {
  std::vector<std::uint8_t> bytes;
  // A missing key, a failed read or an empty value leaves the size set in the constructor.
  if (!ReadProfileBinary(AppProfilePath(), kProfileSection, kPlacementKey, bytes) || bytes.empty()) return;
  // restoreGeometry refuses anything that is not a saved placement and brings a
  // window saved on a screen that is gone back onto a present one.
  restoreGeometry(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}

void CZelDownloadDlg::SavePlacement() {
  // A minimised window is saved with its normal geometry (it reopens normal).
  const QByteArray geometry = saveGeometry();
  WriteProfileBinary(AppProfilePath(), kProfileSection, kPlacementKey,
                     std::vector<std::uint8_t>(geometry.begin(), geometry.end()));
}

// Only a minimised window is restored; a window already shown behind others is left as it is.
void CZelDownloadDlg::RestoreFromSecondCopy() {
  if (!isMinimized()) return;
  showNormal();
  activateWindow();
}

void CZelDownloadDlg::OpenManual() {
  const QString page = FindManualPage();
  // If no manual is found, an information message is shown. Otherwise the page opens at the front
  // end's anchor, which the base class leaves empty.
  if (page.isEmpty()) {
    ShowZelMessageId(this, TEXT_NO_HELP_FILE, MessageIcon::Information);
    return;
  }
  MessageSink().OpenDocument(page, ManualAnchor());
}

}  // namespace zel
