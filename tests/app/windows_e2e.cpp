// End to end, on a virtual X server: the windows with the real upgrade engine
// against zel-termsim on loopback. One-click: check, then upgrade. Multi-position:
// the settings window, discovery of three terminals sharing one address, and a
// parallel run. Each test leaves a screenshot of its windows in the build folder.
//
// File dialogs are answered through the message sink (a native dialog cannot be
// scripted); every other step is a click on the real controls.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>

#include "app/app_resources.h"
#include "app/engine_bridge.h"
#include "app/ip_address_edit.h"
#include "app/multi_download_window.h"
#include "app/one_click_window.h"
#include "app/settings_window.h"
#include "app_test_support.h"
#include "engine/download_manager.h"
#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "support/termsim_harness.h"

#ifndef ZEL_SCREENSHOT_DIR
// The fallback path is relative, so screenshots land in the working directory.
#define ZEL_SCREENSHOT_DIR "screenshots"
#endif

namespace zel::test {
namespace {

const std::uint8_t kAllowOff[4] = {0, 0, 0, 0};
// Registered in init without its terminating NUL (sizeof - 1).
const char kTitle[] = "R740 Upgrade";

// The row colour the windows use both for rows waiting to upgrade and for successful rows.
const QColor kBlue(0, 0, 255);

// A whole run on a loaded machine: generous.
constexpr int kRunWaitMs = 180000;

// The simulator reports router 21.260.00.00.000 and wireless 11.608.13.02.00;
// these packages match them (the third number of the router is 0 on the terminal).
const char kRouterPackageVersion[] = "21.260.00.01.000";
const char kWirelessPackageVersion[] = "11.608.13.02.01";

// Creates the folder if needed. Returns false when the grabbed image cannot be saved.
bool SaveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(ZEL_SCREENSHOT_DIR));
  return widget.grab().save(QStringLiteral(ZEL_SCREENSHOT_DIR "/") + name);
}

// Accepts exactly two digits, a colon and two digits, such as "03:17". The expression is compiled
// once and reused.
bool IsElapsedTime(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^\\d\\d:\\d\\d$"));
  return pattern.match(text).hasMatch();
}

}  // namespace

class WindowsEndToEnd : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CAppTestEnvironment> m_Env;
  std::unique_ptr<CRecordingSink> m_Sink;
  std::unique_ptr<CTermSimHarness> m_Sim;
  std::unique_ptr<IEngineBridge> m_Engine;
  std::string m_strRouter;
  std::string m_strWireless;

  // Skips the test when the simulator binary is missing. Simulator time is scaled to 0.01, and
  // client timeouts to 0.2, so that replies still arrive in time.
  void StartSim(const std::vector<std::string>& args) {
    if (!FileExists(ZEL_TERMSIM_DEFAULT_PATH)) QSKIP("zel-termsim is not built");
    m_Sim = std::make_unique<CTermSimHarness>();
    m_Sim->SetTimeScale("0.01");
    m_Env->Env().Set("ZEL_TIMEOUT_SCALE", "0.2");  // replies on a busy machine still come in time
    QVERIFY2(m_Sim->Start(args), m_Sim->Error().c_str());
  }

  void WritePackages() {
    QVERIFY(MakeDirectories(m_Env->Dir() + "packages"));
    m_strRouter = m_Env->Dir() + "packages/router.bin";
    m_strWireless = m_Env->Dir() + "packages/wireless.bin";
    QVERIFY(BuildPackageFile(UniformPackageSpec(PACKAGE_ROUTER, kRouterPackageVersion, 2, 20000, 7), m_strRouter));
    QVERIFY(BuildPackageFile(UniformPackageSpec(PACKAGE_WIRELESS, kWirelessPackageVersion, 3, 9000, 8),
                             m_strWireless));
  }

 private slots:
  // The resources are registered again for each test, because init builds a fresh environment
  // every time.
  void init() {
    m_Env = std::make_unique<CAppTestEnvironment>();
    m_Env->Env().Set("TMPDIR", m_Env->Dir());  // the one-click log goes to the temporary directory
    m_Sink = std::make_unique<CRecordingSink>();
    m_Engine = MakeEngineBridge();
    RegisterResource("BINARY", RES_ALLOW_WORD, kAllowOff, sizeof(kAllowOff));
    RegisterResource("STRING", RES_TITLE, reinterpret_cast<const std::uint8_t*>(kTitle), sizeof(kTitle) - 1);
  }
  // The simulator is stopped first, then the engine, sink and environment are released in reverse
  // order of creation.
  void cleanup() {
    if (m_Sim) m_Sim->Stop();
    m_Sim.reset();
    m_Engine.reset();
    m_Sink.reset();
    m_Env.reset();
  }

  void oneClickChecksAndUpgradesOneTerminal() {
    StartSim({"--terminals", "1"});
    WritePackages();
    std::ofstream(m_Env->ConfigPath()) << "[Setting]\nDO_LT=0\n";

    COneClickDlg window(*m_Engine);
    window.SetPackageDirectory(m_Env->Dir() + "packages/");
    QVERIFY(window.Initialise());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The first button runs the check. Two rows are expected, router then wireless. Column 1 holds
    // the terminal's version, column 2 the package version and column 4 the state.
    QTest::mouseClick(window.FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsBusy(), kRunWaitMs);
    QVERIFY2(m_Sink->messages.empty(), qPrintable(m_Sink->Texts().join(QLatin1Char('|'))));
    CStatusList& list = *window.List();
    QCOMPARE(list.RowCount(), 2);
    QCOMPARE(list.CellText(0, 1), QStringLiteral("21.260.00.00.000"));
    QCOMPARE(list.CellText(0, 2), QString::fromLatin1(kRouterPackageVersion));
    QCOMPARE(list.CellText(1, 2), QString::fromLatin1(kWirelessPackageVersion));
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(list.CellText(row, 4), QStringLiteral("Waiting for the upgrade"));
      QCOMPARE(list.RowColour(row), kBlue);
    }
    QVERIFY(window.SecondButton()->isEnabled());

    QTest::mouseClick(window.SecondButton(), Qt::LeftButton);
    // The window leaves idle as soon as the click is handled, before any upgrade work has
    // finished.
    QVERIFY(!window.IsIdle());
    QTRY_VERIFY_WITH_TIMEOUT(window.IsIdle() && !window.IsBusy(), kRunWaitMs);
    for (int row = 0; row < 2; ++row) {
      QCOMPARE(list.CellText(row, 4), QStringLiteral("Download successfully"));
      QCOMPARE(list.RowColour(row), kBlue);
      QVERIFY2(IsElapsedTime(list.CellText(row, 3)), qPrintable(list.CellText(row, 3)));
    }
    QVERIFY(window.FirstButton()->isEnabled());
    QVERIFY(!window.SecondButton()->isEnabled());
    QVERIFY(SaveScreenshot(window, QStringLiteral("one-click.png")));
    QVERIFY(m_Sink->messages.empty());

    // The simulator is stopped before its event logs are read, so the counts are final.
    QVERIFY(m_Sim->Stop());
    QCOMPARE(m_Sim->Events("router_unit", 0).size(), std::size_t(2));
    QCOMPARE(m_Sim->Events("wireless_unit", 0).size(), std::size_t(3));
    // The one-click window asks before closing, so one Yes is queued.
    m_Sink->answers = {MessageAnswer::Yes};
    QVERIFY(window.close());
  }

  void multiPositionSettingsDiscoveryAndParallelRun() {
    StartSim({"--terminals", "3"});
    WritePackages();
    CMultiDldDlg window(*m_Engine);

    // The settings window: both packages through their check boxes, production
    // off, the simulator's subnet as gateway, then "&Next >".
    bool settingsSeen = false;
    // Initialise shows the settings window modally, so a 20 ms timer looks for it as the active
    // modal widget. The sink's file list answers the two file dialogs that the check boxes open,
    // router first. DoLt is unchecked only if it is checked, and the gateway is set to the
    // simulator's address.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [this, &poll, &settingsSeen] {
      auto* settings = qobject_cast<CSettingDlg*>(QApplication::activeModalWidget());
      if (settings == nullptr) return;
      poll.stop();
      settingsSeen = true;
      m_Sink->files = {QString::fromStdString(m_strRouter), QString::fromStdString(m_strWireless)};
      QTest::mouseClick(settings->RouterCheck(), Qt::LeftButton);
      QTest::mouseClick(settings->WirelessCheck(), Qt::LeftButton);
      if (settings->DoLtCheck()->isChecked()) QTest::mouseClick(settings->DoLtCheck(), Qt::LeftButton);
      settings->GatewayEdit()->setText(QString::fromLatin1(kSimRouterIp));
      SaveScreenshot(*settings, QStringLiteral("settings.png"));
      QTest::mouseClick(settings->NextButton(), Qt::LeftButton);
    });
    poll.start();
    // Returns only after Next has closed the settings window, which is why settingsSeen can be
    // checked right after.
    QVERIFY(window.Initialise());
    QVERIFY(settingsSeen);
    QVERIFY2(m_Sink->messages.empty(), qPrintable(m_Sink->Texts().join(QLatin1Char('|'))));
    QCOMPARE(window.Settings().DO_LT, 0);
    QCOMPARE(window.Settings().GATEWAY_IP, std::string(kSimRouterIp));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.IsBusy(), kRunWaitMs);
    CStatusList& list = *window.List();
    QCOMPARE(list.RowCount(), 3);
    QStringList addresses;
    for (int row = 0; row < 3; ++row) {
      // Column 0 numbers the positions from 1 and column 5 holds the state.
      QCOMPARE(list.CellText(row, 0), QString::number(row + 1));
      QCOMPARE(list.CellText(row, 5), QStringLiteral("Ready"));
      QCOMPARE(list.RowColour(row), kBlue);
      addresses << list.CellText(row, 2);
    }
    // All three answered from the gateway's own address: each was moved.
    QCOMPARE(addresses, (QStringList{"127.77.1.201", "127.77.1.202", "127.77.1.203"}));
    QVERIFY(window.SecondButton()->isEnabled());

    // The second button starts the parallel run on all three positions.
    QTest::mouseClick(window.SecondButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window.IsIdle() && !window.IsBusy(), kRunWaitMs);
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(list.CellText(row, 5), QStringLiteral("Download successfully"));
      QCOMPARE(list.RowColour(row), kBlue);
      QVERIFY2(IsElapsedTime(list.CellText(row, 4)), qPrintable(list.CellText(row, 4)));
      QVERIFY(!list.CellText(row, 3).isEmpty());  // the mobile serial number
    }
    QVERIFY(window.FirstButton()->isEnabled());
    QVERIFY(!window.SecondButton()->isEnabled());
    QVERIFY(SaveScreenshot(window, QStringLiteral("multi-position.png")));
    QVERIFY2(m_Sink->messages.empty(), qPrintable(m_Sink->Texts().join(QLatin1Char('|'))));

    QVERIFY(m_Sim->Stop());
    for (int terminal = 0; terminal < 3; ++terminal) {
      QCOMPARE(m_Sim->Events("router_unit", terminal).size(), std::size_t(2));
      QCOMPARE(m_Sim->Events("wireless_unit", terminal).size(), std::size_t(3));
    }
    // The idle multi-position window closes without asking.
    QVERIFY(window.close());
  }
};

}  // namespace zel::test

QTEST_MAIN(zel::test::WindowsEndToEnd)
#include "windows_e2e.moc"
