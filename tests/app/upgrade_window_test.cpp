// The shared upgrade window: layout, placement, close rules, the run controller's
// re-arm, the suspend inhibitor, loop-test mode, help and the button commands.
// Driven through the multi-position window (no close question) unless the
// one-click window's own rule is the point.
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <thread>

#include "app/app_resources.h"
#include "app/multi_download_window.h"
#include "app/one_click_window.h"
#include "app/upgrade_window.h"
#include "app_test_support.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "platform/resources.h"

namespace zel::test {

class UpgradeWindowTest : public CWindowTestBase {
  Q_OBJECT

 private:

  // Builds a multi-position window on the fake engine and replaces its settings step with one that
  // returns true, so Initialise never stops on the settings window. Returns nullptr if Initialise
  // fails; otherwise the window is shown and owned by the caller.
  std::unique_ptr<CMultiDldDlg> OpenMulti() {
    auto window = std::make_unique<CMultiDldDlg>(*m_Engine);
    window->SetSettingsStep([] { return true; });
    if (!window->Initialise()) return nullptr;
    window->show();
    return window;
  }

  // Discovery of `count` terminals; both buttons are enabled afterwards when count > 0.
  void Discover(CMultiDldDlg& window, int count) {
    m_Engine->discovered.clear();
    for (int i = 0; i < count; ++i)
      m_Engine->discovered.push_back({"00-11-22-33-44-5" + std::to_string(i), "127.0.0." + std::to_string(i + 2)});
    // A count of 0 makes the discovery report failure, not just an empty result.
    m_Engine->discoverResult = count > 0;
    QTest::mouseClick(window.FirstButton(), Qt::LeftButton);
    // Polls until the discovery has finished and the first button is usable again, so the caller
    // can press either button straight away.
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsBusy() && window.FirstButton()->isEnabled(), kWaitMs);
  }

  // The rest state after a run has re-armed: idle, no discovery or run in progress, and the first
  // button clickable again.
  static bool Settled(const CZelDownloadDlg& window) {
    return window.IsIdle() && !window.IsBusy() && window.FirstButton()->isEnabled();
  }

 private slots:
  // Each test gets a fresh context from the base class, and cleanup ends it, so profile, config
  // and sink state never carry over between tests.
  void init() {
    StartContext();
  }
  void cleanup() { EndContext(); }

  // Buttons are 200 wide, 50 high and sit at y 6. The free width (width - 400) is split into three
  // gaps: first x = free / 3, second x = 2 * free / 3 + 200. The list sits at (10, 62) and is
  // width - 20 wide and height - 68 high. For example, 1000 x 500 gives a free width of 600,
  // buttons at 200 and 600, and a 980 x 432 list.
  void layoutSplitsTheFreeWidthInThree_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("first");
    QTest::addColumn<QRect>("second");
    QTest::addColumn<QRect>("list");
    QTest::newRow("400 wide") << 400 << 200 << QRect(0, 6, 200, 50) << QRect(200, 6, 200, 50)
                              << QRect(10, 62, 380, 132);
    QTest::newRow("minimum") << 640 << 125 << QRect(80, 6, 200, 50) << QRect(360, 6, 200, 50)
                             << QRect(10, 62, 620, 57);
    QTest::newRow("1000 wide") << 1000 << 500 << QRect(200, 6, 200, 50) << QRect(600, 6, 200, 50)
                               << QRect(10, 62, 980, 432);
    // (902 - 400) / 3 = 167 (integer division)
    QTest::newRow("odd width") << 902 << 300 << QRect(167, 6, 200, 50) << QRect(534, 6, 200, 50)
                               << QRect(10, 62, 882, 232);
  }
  // Checks the pure layout function with no window. This window kind has no footer, so the footer
  // rectangle must stay null.
  void layoutSplitsTheFreeWidthInThree() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QRect, first);
    QFETCH(QRect, second);
    QFETCH(QRect, list);
    const UpgradeLayout layout = ComputeUpgradeLayout(width, height);
    QCOMPARE(layout.firstButton, first);
    QCOMPARE(layout.secondButton, second);
    QCOMPARE(layout.list, list);
    QVERIFY(layout.footer.isNull());
  }

  // A QTRY wait is used because the new geometry can lag until the resize has been processed.
  // Asking for 100 x 50 afterwards must clamp to the minimum client size constants.
  void windowAppliesTheLayoutAndItsMinimum() {
    auto window = OpenMulti();
    window->resize(1000, 500);
    QTRY_COMPARE(window->FirstButton()->geometry(), QRect(200, 6, 200, 50));
    QCOMPARE(window->SecondButton()->geometry(), QRect(600, 6, 200, 50));
    QCOMPARE(window->List()->geometry(), QRect(10, 62, 980, 432));
    window->resize(100, 50);
    QCOMPARE(window->width(), MIN_CLIENT_WIDTH);
    QCOMPARE(window->height(), MIN_CLIENT_HEIGHT);
  }

  // Only the title's fixed prefix and its build-date suffix are checked, so the version text in
  // between can change freely. The SpecialBuild version value must also exist.
  void titleCarriesVersionAndBuildDate() {
    auto window = OpenMulti();
    const QString title = window->windowTitle();
    QVERIFY2(title.startsWith(QStringLiteral("ZEL Multi-download - ")), qPrintable(title));
    QVERIFY2(title.endsWith(QString::fromStdString(" - " + BuildDateText())), qPrintable(title));
    QVERIFY(!QString::fromStdString(ModuleVersionValue("SpecialBuild")).isEmpty());
  }

  // The inner scope destroys the first window after reject() has closed it. The placement must
  // then be in the profile under Setting / Window Position, and a new window must come back at 777
  // x 333.
  void placementIsSavedOnCloseAndRestored() {
    {
      auto window = OpenMulti();
      window->resize(777, 333);
      window->reject();
      QVERIFY(!window->isVisible());
    }
    std::vector<std::uint8_t> saved;
    QVERIFY(ReadProfileBinary(m_Env->ProfilePath(), "Setting", "Window Position", saved));
    auto window = OpenMulti();
    QCOMPARE(window->size(), QSize(777, 333));
  }

  // A 4-byte blob in the position entry must not be applied. The expected size is taken from a
  // window that is only constructed, not initialised, so the test does not rely on a hard-coded
  // default.
  void placementThatIsNotOneIsIgnored() {
    QVERIFY(WriteProfileBinary(m_Env->ProfilePath(), "Setting", "Window Position", {1, 2, 3, 4}));
    auto fresh = std::make_unique<CMultiDldDlg>(*m_Engine);
    const QSize defaultSize = fresh->size();
    fresh.reset();
    auto window = OpenMulti();
    QCOMPARE(window->size(), defaultSize);
  }

  // A plain file named "blocked" makes ZEL_CONFIG point below a path that can never be a
  // directory. The window must still open and report the failure exactly once. The settings record
  // keeps DO_LT 0 and discovery stays available.
  void missingSettingsFileIsReportedAndTheWindowStillOpens() {
    // A file stands where the settings file's directory should be.
    QVERIFY(std::ofstream(m_Env->File("blocked")).good());
    m_Env->Env().Set("ZEL_CONFIG", m_Env->File("blocked/CustomizedInfo.ini"));
    auto window = OpenMulti();
    QVERIFY(window != nullptr);
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Failed to load config file!")});
    QCOMPARE(window->Settings().DO_LT, 0);
    QVERIFY(window->FirstButton()->isEnabled());
  }

  // Keys in the [Setting] section land in the window's settings record field by field. A readable
  // file produces no message at all.
  void settingsFileIsReadIntoTheRecord() {
    std::ofstream(m_Env->ConfigPath()) << "[Setting]\nDO_LT=0\nGATEWAY_IP=127.0.0.1\nTELNET_LOGIN=root\n";
    auto window = OpenMulti();
    QCOMPARE(window->Settings().GATEWAY_IP, std::string("127.0.0.1"));
    QCOMPARE(window->Settings().TELNET_LOGIN, std::string("root"));
    QVERIFY(m_Sink->messages.empty());
  }

  // A time scale of 0.5 turns the 10 s wait into 5 s, and ReloadTimeScale makes the new scale take
  // effect. Closing the run gate holds the engine inside the run, so the busy state can be seen.
  // Both buttons go grey and the suspend inhibitor is wanted from the click on. The caption
  // switches to the waiting text only after the run returns. When the wait ends, only the first
  // button comes back and takes focus, and the inhibitor is released.
  void runWaitsTenSecondsAndReArmsOnlyTheFirstButton() {
    m_Env->Env().Set("ZEL_TIME_SCALE", "0.5");  // the waiting caption stays 5 s: easy to see
    ReloadTimeScale();
    auto window = OpenMulti();
    Discover(*window, 2);
    QVERIFY(window->SecondButton()->isEnabled());
    m_Engine->runGate.Close();
    QTest::mouseClick(window->SecondButton(), Qt::LeftButton);
    QVERIFY(!window->FirstButton()->isEnabled());
    QVERIFY(!window->SecondButton()->isEnabled());
    QVERIFY(!window->IsIdle());
    QVERIFY(window->SuspendInhibitor().IsWanted());
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->runGate.HasWaiter(), kWaitMs);
    QCOMPARE(window->FirstCaption(), QStringLiteral("Get MAC && IP"));
    m_Engine->runGate.Open();
    QTRY_COMPARE_WITH_TIMEOUT(window->FirstCaption(), QStringLiteral("Waiting for next test(10s)"), kWaitMs);
    QVERIFY(!window->IsIdle());
    QVERIFY(!window->FirstButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*window), kWaitMs);
    QCOMPARE(window->FirstCaption(), QStringLiteral("Get MAC && IP"));
    QVERIFY(!window->SecondButton()->isEnabled());
    QVERIFY(window->FirstButton()->hasFocus());
    QVERIFY(!window->SuspendInhibitor().IsWanted());
    QCOMPARE(m_Engine->RunCount(), 1);
  }

  // PostButtonCommand with kClickSecond starts a run even with no positions listed. The run is
  // still counted once, and the window re-arms without the 10 s wait being needed for the test to
  // settle.
  void runWithoutPositionsReArmsAtOnce() {
    auto window = OpenMulti();
    // A failed discovery leaves no positions; the second button is pressed anyway
    // (as loop-test mode does).
    Discover(*window, 0);
    window->PostButtonCommand(ButtonCommand::kClickSecond);
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->RunCount() == 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*window), kWaitMs);
    QCOMPARE(window->FirstCaption(), QStringLiteral("Get MAC && IP"));
    QVERIFY(!window->SecondButton()->isEnabled());
  }

  // The run receives the window's own settings record: one record per run, carrying the TAC_CODE
  // read from the config file.
  void runGetsTheWindowsSettingsRecord() {
    std::ofstream(m_Env->ConfigPath()) << "[Setting]\nDO_LT=0\nTAC_CODE=12345678\n";
    auto window = OpenMulti();
    Discover(*window, 1);
    QTest::mouseClick(window->SecondButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*window), kWaitMs);
    QCOMPARE(m_Engine->runSettings.size(), std::size_t(1));
    QCOMPARE(m_Engine->runSettings[0].TAC_CODE, std::string("12345678"));
  }

  // While the run gate holds the run, close() returns false and Escape is refused too. Each
  // refusal shows the same exclamation message, so there are two in all. Once settled, closing
  // succeeds and adds no third message.
  void closingDuringARunIsRefused() {
    auto window = OpenMulti();
    Discover(*window, 1);
    m_Engine->runGate.Close();
    QTest::mouseClick(window->SecondButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->runGate.HasWaiter(), kWaitMs);
    QVERIFY(!window->close());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QCOMPARE(m_Sink->Texts(), QStringList(2, QStringLiteral("The upgrade is in process. Please wait!")));
    QCOMPARE(m_Sink->messages[0].icon, MessageIcon::Exclamation);
    m_Engine->runGate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*window), kWaitMs);
    QVERIFY(window->close());
    QCOMPARE(m_Sink->messages.size(), std::size_t(2));  // the idle multi-position window asks nothing
  }

  // The same refusal applies while a discovery is still held by its gate. The gate is then opened
  // so the window is not destroyed mid-discovery.
  void closingDuringDiscoveryIsRefused() {
    auto window = OpenMulti();
    m_Engine->discoverGate.Close();
    QTest::mouseClick(window->FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->discoverGate.HasWaiter(), kWaitMs);
    QVERIFY(!window->close());
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("The upgrade is in process. Please wait!")});
    m_Engine->discoverGate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsBusy(), kWaitMs);
  }

  // Answers are used in order. The first close gets No, so the window stays visible after one
  // Yes/No question. The second close gets Yes, so it closes and writes the placement to the
  // profile.
  void oneClickAsksBeforeClosing() {
    COneClickDlg window(*m_Engine);
    QVERIFY(window.Initialise());
    window.show();
    m_Sink->answers = {MessageAnswer::No, MessageAnswer::Yes};
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(m_Sink->messages.size(), std::size_t(1));
    QCOMPARE(m_Sink->messages[0].text, QStringLiteral("Are you sure?"));
    QCOMPARE(m_Sink->messages[0].buttons, MessageButtons::YesNo);
    QVERIFY(window.close());
    std::vector<std::uint8_t> saved;
    QVERIFY(ReadProfileBinary(m_Env->ProfilePath(), "Setting", "Window Position", saved));
  }

  // The LoopTest.ini marker in the config directory switches the window into loop-test mode when
  // it initialises. One click on the first button is enough. At least two runs and at least two
  // gateway entries show that the cycle went round again by itself.
  void loopTestPressesTheButtonsByItself() {
    QVERIFY(MakeDirectories(m_Env->ConfigDir()));
    QVERIFY(std::ofstream(LoopTestMarkerPath()).good());
    QCOMPARE(LoopTestMarkerPath(), m_Env->ConfigDir() + "LoopTest.ini");
    m_Engine->discovered = {{"00-11-22-33-44-55", "127.0.0.2"}};
    auto window = OpenMulti();
    QVERIFY(window->IsLoopTest());
    // Discovery -> 2 s -> run -> 10 s -> re-arm -> 60 s -> discovery -> ... (scaled)
    QTest::mouseClick(window->FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->RunCount() >= 2, kWaitMs);
    QVERIFY(m_Engine->gateways.size() >= 2);
    // Stop the loop: no marker, and wait until the window rests.
    window.reset();
  }

  // Even when the first discovery fails, the loop must go on to a run and then start another
  // discovery.
  void loopTestAfterAFailedFirstDiscoveryKeepsGoing() {
    QVERIFY(MakeDirectories(m_Env->ConfigDir()));
    QVERIFY(std::ofstream(LoopTestMarkerPath()).good());
    m_Engine->discoverResult = false;
    auto window = OpenMulti();
    QTest::mouseClick(window->FirstButton(), Qt::LeftButton);
    // The timer presses the second button with no positions; the window re-arms
    // and the loop timer starts the next discovery.
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->RunCount() >= 1 && m_Engine->gateways.size() >= 2, kWaitMs);
    window.reset();
  }

  // kEnable with argument 1 enables only the first button, with 2 only the second, and with 7
  // neither. kDisable leaves both off. kRefresh leaves the enabled state alone but restores the
  // caption, and the unknown command 9 behaves like kRefresh.
  void buttonCommands_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("argument");
    QTest::addColumn<bool>("firstEnabled");
    QTest::addColumn<bool>("secondEnabled");
    const int enable = static_cast<int>(ButtonCommand::kEnable);
    const int disable = static_cast<int>(ButtonCommand::kDisable);
    const int refresh = static_cast<int>(ButtonCommand::kRefresh);
    QTest::newRow("enable first") << enable << 1 << true << false;
    QTest::newRow("enable second") << enable << 2 << false << true;
    QTest::newRow("enable other") << enable << 7 << false << false;
    QTest::newRow("disable first") << disable << 1 << false << false;
    QTest::newRow("refresh") << refresh << 0 << false << false;
    QTest::newRow("unknown command refreshes") << 9 << 0 << false << false;
  }
  // Both buttons are disabled and the caption is set to "x" first, so any enabling and any caption
  // restore show up in the checks. processEvents is needed because the command is posted, not run
  // at once.
  void buttonCommands() {
    QFETCH(int, command);
    QFETCH(int, argument);
    QFETCH(bool, firstEnabled);
    QFETCH(bool, secondEnabled);
    auto window = OpenMulti();
    window->FirstButton()->setEnabled(false);
    window->SecondButton()->setEnabled(false);
    window->FirstButton()->setText(QStringLiteral("x"));
    window->PostButtonCommand(static_cast<ButtonCommand>(command), static_cast<WindowButton>(argument));
    QCoreApplication::processEvents();
    QCOMPARE(window->FirstButton()->isEnabled(), firstEnabled);
    QCOMPARE(window->SecondButton()->isEnabled(), secondEnabled);
    const bool refreshes = command == 9 || command == static_cast<int>(ButtonCommand::kRefresh);
    QCOMPARE(window->FirstCaption(), refreshes ? QStringLiteral("Get MAC && IP") : QStringLiteral("x"));
  }

  // Commands posted from a plain std::thread are queued to the window. kClickFirst still runs a
  // discovery, which a new gateway entry shows, even though the first button was disabled
  // beforehand.
  void buttonCommandsFromAnotherThread() {
    auto window = OpenMulti();
    window->FirstButton()->setEnabled(false);
    std::thread worker([&window] {
      window->PostButtonCommand(ButtonCommand::kEnable, WindowButton::kSecond);
      window->PostButtonCommand(ButtonCommand::kClickFirst);
    });
    worker.join();
    QTRY_VERIFY_WITH_TIMEOUT(!m_Engine->gateways.empty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsBusy(), kWaitMs);
  }

  // F1 in each window opens the one manual page at that window's own anchor. The sink records
  // both, in key order, and no message box appears.
  void f1OpensTheManualAtTheFrontEndsChapter() {
    const QString manual = FindManualPage();
    QVERIFY2(manual.endsWith(QStringLiteral("/zel-manual.html")), qPrintable(manual));
    auto window = OpenMulti();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F1);
    COneClickDlg oneClick(*m_Engine);
    QVERIFY(oneClick.Initialise());
    oneClick.show();
    oneClick.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&oneClick));
    QTest::keyClick(&oneClick, Qt::Key_F1);
    QCOMPARE(m_Sink->opened,
             (QStringList{manual + QStringLiteral("#multi-position"), manual + QStringLiteral("#one-click")}));
    QVERIFY(m_Sink->messages.empty());
  }

  // Each column must be at least (minChars + 2) digit widths and no narrower than its header
  // caption. For column 1 that means at least 20 digit widths. After discovery lists a long MAC
  // text, column 1 must widen to fit it.
  void columnsAreNeverNarrowerThanTheirContentsCaptionOrMinimum() {
    auto window = OpenMulti();
    CStatusList& list = *window->List();
    const int digit = list.fontMetrics().horizontalAdvance(QLatin1Char('1'));
    const int minChars[] = {3, 18, 15, 18, 7, 20};
    for (int c = 0; c < list.columnCount(); ++c) {
      QVERIFY(list.columnWidth(c) >= (minChars[c] + 2) * digit);
      QVERIFY(list.columnWidth(c) >= list.header()->sectionSizeHint(c));
    }
    m_Engine->discovered = {{"00-11-22-33-44-55-and-a-far-longer-text-than-a-mac", "127.0.0.2"}};
    QTest::mouseClick(window->FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window->IsBusy(), kWaitMs);
    QVERIFY(list.columnWidth(1) >=
            list.fontMetrics().horizontalAdvance(QStringLiteral("00-11-22-33-44-55-and-a-far-longer-text-than-a-mac")));
  }

  // The first restore brings the minimised window back. A second restore on a window that is not
  // minimised must leave its geometry untouched.
  void restoreRequestOnlyRestoresAMinimisedWindow() {
    auto window = OpenMulti();
    window->showMinimized();
    QVERIFY(window->isMinimized());
    window->RestoreFromSecondCopy();
    QVERIFY(!window->isMinimized());
    const QRect before = window->geometry();
    window->RestoreFromSecondCopy();
    QCOMPARE(window->geometry(), before);
    QVERIFY(!window->isMinimized());
  }
};

}  // namespace zel::test

QTEST_MAIN(zel::test::UpgradeWindowTest)
#include "upgrade_window_test.moc"
