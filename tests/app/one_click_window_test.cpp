// The one-click window: the check's rows and button states, the allow word, the
// compiled-in packages, where each display report lands, and a whole
// check -> upgrade -> re-arm cycle.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <thread>

#include "app/app_resources.h"
#include "app/one_click_window.h"
#include "app_test_support.h"
#include "platform/resources.h"

namespace zel::test {
namespace {

// Tests COneClickDlg against m_Engine and m_Sink from CWindowTestBase: the engine's fields script
// what a check or upgrade reports, and the engine records what the window asked of it
// (checkOptions, previousWireless, embeddedRequests). Each test registers resources in init,
// builds and shows the window with Open, runs a check by clicking the first button, then reads
// list rows, colours, captions and button states. The check runs off the GUI thread, as checkGate
// shows by blocking it while the test keeps polling, so every wait goes through IsBusy with
// kWaitMs. The allow word is a four-byte resource, and {1,0,0,0} reaches the check as allowWord
// 1u.
const std::uint8_t kAllowOff[4] = {0, 0, 0, 0};
const std::uint8_t kAllowOn[4] = {1, 0, 0, 0};
// Registered without its terminating NUL (sizeof minus one), and the window title is expected to
// begin with it followed by " - ".
const char kTitle[] = "R740 Upgrade";

// Expected row colours: blue for a row that waits for or finished its upgrade, red for a mismatch
// or failure, black for a step still running.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

}  // namespace

class OneClickWindowTest : public CWindowTestBase {
  Q_OBJECT

 private:
  // Owned by the fixture; each Open replaces it and cleanup resets it after waiting for the window
  // to be idle.
  std::unique_ptr<COneClickDlg> m_Window;

  // The package directory is set before Initialise, and the check later hands it back as
  // checkOptions.directory; Initialise must return true or the test fails here.
  void Open() {
    m_Window = std::make_unique<COneClickDlg>(*m_Engine);
    m_Window->SetPackageDirectory(m_Env->Dir());
    QVERIFY(m_Window->Initialise());
    m_Window->show();
  }

  // Requires Check to be enabled, so it cannot be used while a check or upgrade is running; it
  // returns only once IsBusy is false.
  void Check() {
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QTest::mouseClick(m_Window->FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy(), kWaitMs);
  }

  // Both rows report a match even though the router's two versions differ, so the verdict comes
  // from the flag and not from comparing strings; the first argument is the outcome's overall
  // flag.
  void SetBothMatching() {
    m_Engine->checkOutcome =
        MakeOutcome(true, {LoadedRow("Firmware of router module", "21.260.00.00.000", "21.260.00.01.000", true),
                           LoadedRow("Firmware of wireless module", "W1.2.3.", "W1.2.3.", true)});
  }

  CStatusList& List() { return *m_Window->List(); }

 private slots:
  // Every test starts with the allow word off; tests that need another value register the same
  // resource again before Open.
  void init() {
    StartContext();
    RegisterResource("BINARY", RES_ALLOW_WORD, kAllowOff, sizeof(kAllowOff));
    RegisterResource("STRING", RES_TITLE, reinterpret_cast<const std::uint8_t*>(kTitle), sizeof(kTitle) - 1);
  }
  void cleanup() {
    // Gates are opened first so a check blocked on checkGate can finish and IsBusy can turn false
    // before the window is destroyed.
    OpenGates();
    if (m_Window) QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy(), kWaitMs);
    m_Window.reset();
    EndContext();
  }

  void opensWithAnEmptyListAndOnlyCheck() {
    Open();
    QCOMPARE(List().RowCount(), 0);
    // Five columns: name, current version, package version, progress (column 3) and status (column
    // 4), as the later tests read them.
    QCOMPARE(List().columnCount(), 5);
    QCOMPARE(List().headerItem()->text(1), QStringLiteral("Current Version"));
    QCOMPARE(m_Window->FirstButton()->text(), QStringLiteral("&Check"));
    QCOMPARE(m_Window->SecondButton()->text(), QStringLiteral("&Upgrade"));
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    QVERIFY(m_Window->windowTitle().startsWith(QStringLiteral("R740 Upgrade - ")));
    // Opening the window attaches it to the engine and makes it the engine's IDisplay, which is
    // how upgrade reports reach it.
    QVERIFY(m_Engine->attachedOneClick);
    QCOMPARE(m_Engine->display, static_cast<IDisplay*>(m_Window.get()));
  }

  void checkShowsTheRowsAndArmsUpgrade() {
    SetBothMatching();
    Open();
    // With the gate closed the check stays in progress, so the button states during a check can be
    // seen.
    m_Engine->checkGate.Close();
    QTest::mouseClick(m_Window->FirstButton(), Qt::LeftButton);
    QVERIFY(!m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    // Opening the gate only after the worker is waiting on it means the check really started
    // before it is allowed to end.
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->checkGate.HasWaiter(), kWaitMs);
    m_Engine->checkGate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy(), kWaitMs);

    // Column 3 stays empty until an upgrade reports progress, and a matching row shows "Waiting
    // for the upgrade".
    QCOMPARE(List().RowCount(), 2);
    const QStringList row0{"Firmware of router module", "21.260.00.00.000", "21.260.00.01.000", "",
                           "Waiting for the upgrade"};
    for (int c = 0; c < 5; ++c) QCOMPARE(List().CellText(0, c), row0[c]);
    QCOMPARE(List().CellText(1, 0), QStringLiteral("Firmware of wireless module"));
    QCOMPARE(List().RowColour(0), kBlue);
    QCOMPARE(List().RowColour(1), kBlue);
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(m_Window->SecondButton()->isEnabled());
    // A check that allows the upgrade moves focus to Upgrade, so Space or Enter starts it next.
    QVERIFY(m_Window->SecondButton()->hasFocus());
    QVERIFY(m_Sink->messages.empty());

    QCOMPARE(m_Engine->checkOptions.size(), std::size_t(1));
    // packagesLoaded is false because nothing was compiled in, so the check scans the directory;
    // allowWord 0 comes from kAllowOff.
    QVERIFY(!m_Engine->checkOptions[0].packagesLoaded);
    QCOMPARE(m_Engine->checkOptions[0].directory, m_Env->Dir());
    QCOMPARE(m_Engine->checkOptions[0].allowWord, 0u);
  }

  void versionVerdictAndAllowWord_data() {
    QTest::addColumn<bool>("routerLoaded");
    QTest::addColumn<bool>("routerMatches");
    QTest::addColumn<bool>("allowWord");
    QTest::addColumn<bool>("upgradeEnabled");
    // Each row gives router presence, its match flag, the allow word and the expected Upgrade
    // state: a mismatch blocks Upgrade unless the allow word is on, and a router that was not
    // found blocks nothing.
    QTest::newRow("router mismatch") << true << false << false << false;
    QTest::newRow("router mismatch, allowed") << true << false << true << true;
    QTest::newRow("router not found") << false << true << false << true;
  }
  void versionVerdictAndAllowWord() {
    QFETCH(bool, routerLoaded);
    QFETCH(bool, routerMatches);
    QFETCH(bool, allowWord);
    QFETCH(bool, upgradeEnabled);
    // Replaces the registration made in init.
    RegisterResource("BINARY", RES_ALLOW_WORD, allowWord ? kAllowOn : kAllowOff, 4);
    const CheckRow router = routerLoaded
                                ? LoadedRow("Firmware of router module", "21.261.00.00.000", "21.260.00.00.000",
                                            routerMatches)
                                : MissingRow("Firmware of router module");
    m_Engine->checkOutcome =
        MakeOutcome(routerMatches, {router, LoadedRow("Firmware of wireless module", "", "No version", true)});
    Open();
    Check();
    QCOMPARE(List().RowCount(), 2);
    if (!routerLoaded) {
      QCOMPARE(List().CellText(0, 4), QStringLiteral("Not found"));
      QCOMPARE(List().CellText(0, 1), QString());
      QCOMPARE(List().CellText(0, 2), QString());
      // A row that was not found has empty version cells and takes the palette's disabled text
      // colour instead of one of the fixed colours.
      QCOMPARE(List().RowColour(0), m_Window->palette().color(QPalette::Disabled, QPalette::Text));
    } else {
      QCOMPARE(List().CellText(0, 4), QStringLiteral("Version does not match"));
      QCOMPARE(List().RowColour(0), kRed);
    }
    QCOMPARE(List().CellText(1, 2), QStringLiteral("No version"));
    QCOMPARE(List().RowColour(1), kBlue);
    QCOMPARE(m_Window->SecondButton()->isEnabled(), upgradeEnabled);
    QVERIFY(m_Window->FirstButton()->isEnabled());
    // The allow word read at check time is passed to the engine: 1u when on, 0u when off.
    QCOMPARE(m_Engine->checkOptions[0].allowWord, allowWord ? 1u : 0u);
  }

  void checkStoppedWithAMessage_data() {
    QTest::addColumn<int>("messageId");
    QTest::addColumn<QString>("text");
    // Each row pairs a message id that the check returns with the text the window must show for
    // it.
    QTest::newRow("duplicate kind") << 134 << "Two or more .bin files with the same type exist";
    QTest::newRow("no package") << 135 << "No valid .bin file is found in the current directory";
    QTest::newRow("no router") << 137 << "No router is detected";
  }
  void checkStoppedWithAMessage() {
    QFETCH(int, messageId);
    QFETCH(QString, text);
    // Only the message id is set, so the outcome carries no rows; the window shows one exclamation
    // box and keeps Upgrade disabled.
    m_Engine->checkOutcome.messageId = messageId;
    Open();
    Check();
    QCOMPARE(m_Sink->Texts(), QStringList{text});
    QCOMPARE(m_Sink->messages[0].icon, MessageIcon::Exclamation);
    QCOMPARE(List().RowCount(), 0);
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
  }

  void missingAllowResourceRefusesTheUpgrade() {
    // Three bytes cannot be read as the four-byte word, so the check is refused before any row is
    // shown, even though the outcome would match.
    RegisterResource("BINARY", RES_ALLOW_WORD, kAllowOn, 3);  // shorter than a word
    SetBothMatching();
    Open();
    Check();
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Can't read allow setting fail")});
    QCOMPARE(List().RowCount(), 0);
    QVERIFY(!m_Window->SecondButton()->isEnabled());
  }

  void wirelessVersionIsKeptForTheNextCheck() {
    SetBothMatching();
    Open();
    Check();
    // previousWireless records the wireless version the window hands the engine on each check; the
    // first check has nothing to hand over.
    QCOMPARE(m_Engine->previousWireless.back(), std::string());
    // The second and third checks stop with a message, yet the third still receives "W1.2.3." from
    // the first, so a stopped check does not forget it.
    m_Engine->checkOutcome.messageId = 137;
    Check();
    Check();
    QCOMPARE(m_Engine->previousWireless.back(), std::string("W1.2.3."));
  }

  void compiledInPackagesSkipTheDirectoryScan() {
    // Only slot 1 is present, and that alone makes HasEmbeddedPackages true.
    m_Engine->embeddedSlots = {1};
    SetBothMatching();
    Open();
    QVERIFY(m_Window->HasEmbeddedPackages());
    // Opening asks for both slots, 0 and 1, with the pairs the engine recorded.
    const std::vector<std::pair<int, int>> requests{{0, 144}, {1, 146}};
    QCOMPARE(m_Engine->embeddedRequests, requests);
    Check();
    // With compiled-in packages the check is told packages are already loaded and skips the
    // directory scan.
    QVERIFY(m_Engine->checkOptions[0].packagesLoaded);
  }

  void withoutCompiledInPackagesEveryCheckScans() {
    SetBothMatching();
    Open();
    QVERIFY(!m_Window->HasEmbeddedPackages());
    Check();
    Check();
    // Two checks give two option records, and the second still asks for a scan.
    QCOMPARE(m_Engine->checkOptions.size(), std::size_t(2));
    QVERIFY(!m_Engine->checkOptions[1].packagesLoaded);
  }

  // Where each report lands: the row is the module, the position is ignored.
  void displayReportsLandOnTheModulesRow() {
    SetBothMatching();
    Open();
    Check();
    // The reports come from another thread, as an upgrade worker's would, so after join the test
    // still polls for the last one before reading the rest.
    std::thread worker([this] {
      IDisplay& display = *m_Window;
      display.ShowStatus(7, Module::kRouter, "Downloading the Firmware of router module", Colour::kRunning);
      display.ShowPercent(7, Module::kRouter, 42);
      display.ShowStatus(7, Module::kWireless, "Backing up the NV", Colour::kRunning);
      display.ShowPercentText(7, Module::kWireless, "01:05");
      display.ShowMobileSn(7, "SN-1234");
      // A percentage for Module::kNone and the mobile serial number have no row, and the loop
      // below checks that neither appears in any cell.
      display.ShowPercent(7, Module::kNone, 99);
      display.ShowStatus(7, Module::kNone, "Creating the TCP connection failed", Colour::kFailure);
    });
    worker.join();
    // Status for Module::kNone goes to the terminal line, not to a row.
    QTRY_COMPARE(m_Window->TerminalLine()->text(), QStringLiteral("Creating the TCP connection failed"));
    QCOMPARE(List().CellText(0, 4), QStringLiteral("Downloading the Firmware of router module"));
    // ShowPercent writes the number with a percent sign into column 3 of the module's row.
    QCOMPARE(List().CellText(0, 3), QStringLiteral("42%"));
    QCOMPARE(List().RowColour(0), kBlack);
    QCOMPARE(List().CellText(1, 4), QStringLiteral("Backing up the NV"));
    QCOMPARE(List().CellText(1, 3), QStringLiteral("01:05"));
    QCOMPARE(List().RowCount(), 2);
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 5; ++c) {
        QVERIFY(!List().CellText(r, c).contains(QStringLiteral("SN-1234")));
        QVERIFY(!List().CellText(r, c).contains(QStringLiteral("99")));
      }
    }
    // The failure colour of the terminal line is red, matching kFailure rows.
    QCOMPARE(m_Window->TerminalLine()->palette().color(QPalette::WindowText), kRed);
  }

  void longStatusWidensTheStatusColumn() {
    SetBothMatching();
    Open();
    Check();
    const int before = List().columnWidth(4);
    const QString longText(200, QLatin1Char('W'));
    m_Window->ShowStatus(0, Module::kRouter, longText.toStdString(), Colour::kFailure);
    QTRY_COMPARE(List().CellText(0, 4), longText);
    QVERIFY(List().columnWidth(4) > before);
    // The status column grows to at least the width of the new text, here 200 'W' characters.
    QVERIFY(List().columnWidth(4) >= List().fontMetrics().horizontalAdvance(longText));
  }

  void checkUpgradeAndReArm() {
    SetBothMatching();
    // One terminal position; positionScript runs with the window as display for each position in
    // the upgrade.
    m_Engine->positions = {{"00-11-22-33-44-55", "127.0.0.1"}};
    m_Engine->positionScript = [](IDisplay& display, int position) {
      display.ShowStatus(position, Module::kNone, "Create TCP connection", Colour::kRunning);
      display.ShowPercent(position, Module::kRouter, 100);
      display.ShowStatus(position, Module::kRouter, "Download successfully", Colour::kSuccess);
      display.ShowPercentText(position, Module::kRouter, "00:12");
      display.ShowStatus(position, Module::kWireless, "Download failed", Colour::kFailure);
      display.ShowPercentText(position, Module::kWireless, "00:30");
    };
    Open();
    Check();
    QVERIFY(m_Window->SecondButton()->isEnabled());
    // Space on the focused Upgrade button starts the run, and both buttons are disabled at once.
    QTest::keyClick(m_Window->SecondButton(), Qt::Key_Space);
    QVERIFY(!m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy() && m_Window->IsIdle(), kWaitMs);
    QCOMPARE(List().CellText(0, 4), QStringLiteral("Download successfully"));
    QCOMPARE(List().RowColour(0), kBlue);
    // The later ShowPercentText "00:12" replaces the earlier 100%.
    QCOMPARE(List().CellText(0, 3), QStringLiteral("00:12"));
    QCOMPARE(List().CellText(1, 4), QStringLiteral("Download failed"));
    QCOMPARE(List().RowColour(1), kRed);
    // A terminal step still shown as running is over once the run is.
    QCOMPARE(m_Window->TerminalLine()->text(), QString());
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    // The first button is back to its check caption once the run ends.
    QCOMPARE(m_Window->FirstCaption(), QStringLiteral("&Check"));
    // Only the next successful check arms Upgrade again, and it clears the run's line.
    Check();
    // A successful check clears the terminal line and puts the rows back to waiting.
    QVERIFY(m_Window->SecondButton()->isEnabled());
    QCOMPARE(m_Window->TerminalLine()->text(), QString());
    QCOMPARE(List().CellText(0, 4), QStringLiteral("Waiting for the upgrade"));

    // A failure of the terminal as a whole stays in sight after the run.
    m_Engine->positionScript = [](IDisplay& display, int position) {
      display.ShowStatus(position, Module::kNone, "Create TCP connection", Colour::kRunning);
      display.ShowStatus(position, Module::kNone, "Creating the TCP connection failed", Colour::kFailure);
    };
    // A terminal that only fails shows no row change; its red failure text stays on the terminal
    // line.
    QTest::mouseClick(m_Window->SecondButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy() && m_Window->IsIdle(), kWaitMs);
    QCOMPARE(m_Window->TerminalLine()->text(), QStringLiteral("Creating the TCP connection failed"));
    QCOMPARE(m_Window->TerminalLine()->palette().color(QPalette::WindowText), kRed);
  }

  void keyboardRunsTheCheck() {
    SetBothMatching();
    Open();
    m_Window->activateWindow();
    // The Alt mnemonic needs an active window, so the test waits for activation first.
    QVERIFY(QTest::qWaitForWindowActive(m_Window.get()));
    // Alt+C matches the "&Check" caption and starts a check with no click.
    QTest::keyClick(m_Window.get(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!m_Engine->checkOptions.empty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_Window->SecondButton()->isEnabled(), kWaitMs);
  }
};

}  // namespace zel::test

// Builds the application and runs each private slot as a test, with init and cleanup around each
// one; the included .moc supplies the Q_OBJECT code for a class declared in this source file.
QTEST_MAIN(zel::test::OneClickWindowTest)
#include "one_click_window_test.moc"
