#pragma once
// CZelDownloadDlg: the window both front ends share. Two large buttons over the
// report list; the first button's action belongs to the front end, the second
// runs every position (the engine's run controller on a worker thread), waits
// ten seconds and re-arms the window.
//
// Threads: the window and its widgets live on the user-interface thread. Worker
// threads (check, discovery, run, and the engine's position threads through
// IDisplay) never touch a widget: they queue calls into the window's thread.
#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_resources.h"
#include "app/engine_bridge.h"
#include "app/power_inhibit.h"
#include "app/status_list.h"
#include "engine/display.h"
#include "production/customized_info.h"
#include "text/text_ids.h"

class QLabel;
class QPushButton;

namespace zel {

// The window's control rectangles for a client area of W x H pixels.
struct UpgradeLayout {
  QRect firstButton;
  QRect secondButton;
  QRect list;
  QRect footer;  // the terminal status line (empty when the window has none)
};
UpgradeLayout ComputeUpgradeLayout(int width, int height, int footerHeight = 0);

// The client area is never smaller than this.
inline constexpr int MIN_CLIENT_WIDTH = 640;
inline constexpr int MIN_CLIENT_HEIGHT = 125;

// "Waiting for next test(10s)" lasts this long (a protocol pause: ZEL_TIME_SCALE applies).
inline constexpr std::uint32_t REARM_WAIT_MS = 10000;
// Loop-test mode: the first button is pressed this long after the window re-armed,
// the second this long after a successful first-button action.
inline constexpr std::uint32_t LOOP_FIRST_DELAY_MS = 60000;
inline constexpr std::uint32_t LOOP_SECOND_DELAY_MS = 2000;

// The loop-test marker, standing for "C:\LoopTest.ini": <config dir>/LoopTest.ini.
std::string LoopTestMarkerPath();
// The manual page installed with the program; empty when it cannot be found.
QString FindManualPage();

// What a button command does (safe to post from any thread).
enum class ButtonCommand {
  kEnable,       // enables the button named with it and gives it the focus
  kDisable,      // disables the button named with it
  kClickFirst,
  kClickSecond,
  kFocusFirst,
  kFocusSecond,
  kRefresh,      // redraws the captions (so does a value outside this list)
};

// The button a command names (kEnable, kDisable); other values name none.
enum class WindowButton { kNone = 0, kFirst = 1, kSecond = 2 };

class CZelDownloadDlg : public QDialog, public IDisplay {
  Q_OBJECT
 public:

  CZelDownloadDlg(IEngineBridge& engine, bool oneClick, QWidget* parent = nullptr);
  ~CZelDownloadDlg() override;

  // The initialisation before the window is shown. False: the window must not
  // open (the program ends).
  virtual bool Initialise();

  // Queues a button command into the window's thread.
  void PostButtonCommand(ButtonCommand command, WindowButton button = WindowButton::kNone);
  // A second copy of the program asked for this window: restore it when minimised.
  void RestoreFromSecondCopy();

  // State, for the program and its tests.
  QPushButton* FirstButton() const { return m_pFirst; }
  QPushButton* SecondButton() const { return m_pSecond; }
  CStatusList* List() const { return m_pList; }
  QLabel* TerminalLine() const { return m_pTerminalLine; }
  bool IsIdle() const { return m_bIdle; }
  bool IsBusy() const { return m_bBusy; }
  bool IsLoopTest() const { return m_bLoopTest; }
  bool IsOneClick() const { return m_bOneClick; }
  const CustomizedInfoSetting& Settings() const { return m_Settings; }
  const CSuspendInhibitor& SuspendInhibitor() const { return m_SuspendInhibitor; }
  QString FirstCaption() const;

  // Close box, Escape and the system menu: refused during a run, then the front
  // end's question, then the placement is saved.
  void reject() override;

 protected:
  // Subclass contract (constructor): columns, title, version, button captions.
  void SetColumns(std::vector<ColumnSpec> columns) { m_Columns = std::move(columns); }
  void SetTitleText(const QString& title) { m_strTitle = title; }
  void SetVersionText(const QString& version) { m_strVersion = version; }
  void SetCaptionIds(TextId first, TextId second) {
    m_nFirstCaptionId = first;
    m_nSecondCaptionId = second;
  }
  void SetIcons(AppIcon first, AppIcon second);
  void ShowTerminalLine(bool show) { m_bTerminalLine = show; }

  // The first button's action, on the user-interface thread (both buttons are disabled).
  virtual void OnFirstButtonAction() = 0;
  // Asked after the run checks pass; false keeps the window open.
  virtual bool ConfirmClose() { return true; }
  // Anchor of this front end's chapter in the manual.
  virtual QString ManualAnchor() const { return {}; }

  // Runs `job` on a worker thread; the window is busy until the continuation the
  // job returns has run on the user-interface thread. One job at a time.
  void StartWorker(std::function<std::function<void()>()> job);
  // Waits for the worker (call at the start of a subclass destructor, so no
  // queued report reaches a half-destroyed window).
  void JoinWorker();
  // Queues `call` into the window's thread; dropped if the window is gone.
  void PostToGui(std::function<void()> call);
  // Loop-test mode: press the second button after LOOP_SECOND_DELAY_MS.
  void StartShortLoopTimer();
  void ApplyButtonCommand(ButtonCommand command, WindowButton button = WindowButton::kNone);
  void SetTerminalStatus(const QString& text, const QColor& colour);
  IEngineBridge& Engine() { return m_Engine; }

  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnFirstClicked();
  void OnSecondClicked();
  void LayoutControls();
  void RestorePlacement();
  void SavePlacement();
  void OpenManual();
  void UpdateCaptions();

  IEngineBridge& m_Engine;
  const bool m_bOneClick;
  QPushButton* m_pFirst = nullptr;
  QPushButton* m_pSecond = nullptr;
  CStatusList* m_pList = nullptr;
  QLabel* m_pTerminalLine = nullptr;
  QFont m_ButtonFont;  // the buttons' large caption font
  QIcon m_FirstIcon;
  QIcon m_SecondIcon;
  bool m_bTerminalLine = false;
  QColor m_TerminalColour;

  std::vector<ColumnSpec> m_Columns;
  QString m_strTitle;
  QString m_strVersion;
  int m_nFirstCaptionId = 0;
  int m_nSecondCaptionId = 0;

  CustomizedInfoSetting m_Settings;
  bool m_bLoopTest = false;
  std::atomic<bool> m_bIdle{true};   // no run in progress
  std::atomic<bool> m_bBusy{false};  // a worker (check, discovery, run) is active
  std::mutex m_WorkerLock;
  std::thread m_Worker;
  CSuspendInhibitor m_SuspendInhibitor;
};

}  // namespace zel
