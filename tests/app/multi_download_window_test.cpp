// The multi-position window: the settings step, discovery and its rows, the ARP
// flush, where each display report lands, and a parallel run.
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <thread>

#include "app/multi_download_window.h"
#include "app_test_support.h"

namespace zel::test {
namespace {

// Row colours as the list shows them: blue for ready and success, red for failure, black for a
// running status.
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

}  // namespace

class MultiDownloadWindowTest : public CWindowTestBase {
  Q_OBJECT

 private:
  // Held by the fixture so cleanup can wait for the window's worker to finish before the window,
  // and then the engine it refers to, are destroyed.
  std::unique_ptr<CMultiDldDlg> m_Window;

  // The settings step is stubbed to accept, so Initialise neither shows the settings window nor
  // blocks. Initialise also attaches the window to the engine as its display.
  void Open() {
    m_Window = std::make_unique<CMultiDldDlg>(*m_Engine);
    m_Window->SetSettingsStep([] { return true; });
    QVERIFY(m_Window->Initialise());
    m_Window->show();
  }

  // Waits until the discovery worker has finished and the rows are in place.
  void Discover() {
    QTest::mouseClick(m_Window->FirstButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy(), kWaitMs);
  }

  // Loopback addresses only, matching the loopback network profile of the scratch environment.
  void SetThreeTerminals() {
    m_Engine->discovered = {{"00-11-22-33-44-01", "127.0.0.1"},
                            {"00-11-22-33-44-02", "127.0.0.201"},
                            {"00-11-22-33-44-03", "127.0.0.202"}};
  }

  CStatusList& List() { return *m_Window->List(); }

 private slots:
  void init() {
    StartContext();
  }
  // Gates are opened before waiting, so a worker parked at one can end. The window goes before
  // EndContext because it holds a reference to the engine.
  void cleanup() {
    OpenGates();
    if (m_Window) QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy(), kWaitMs);
    m_Window.reset();
    EndContext();
  }

  // Declining the settings step ends the start quietly: no message, no window shown, and the
  // engine never gets a display.
  void cancelledSettingsEndTheStart() {
    CMultiDldDlg window(*m_Engine);
    bool asked = false;
    window.SetSettingsStep([&asked] {
      asked = true;
      return false;
    });
    QVERIFY(!window.Initialise());
    QVERIFY(asked);
    QVERIFY(!window.isVisible());
    QVERIFY(m_Sink->messages.empty());
    QCOMPARE(m_Engine->display, static_cast<IDisplay*>(nullptr));  // never attached
  }

  void opensWithAnEmptyListAndOnlyDiscovery() {
    Open();
    QCOMPARE(List().RowCount(), 0);
    QCOMPARE(List().columnCount(), 6);
    const QStringList captions{"NUM", "MAC Address", "IP Address", "Mobile SN", "%", "Status"};
    for (int c = 0; c < 6; ++c) QCOMPARE(List().headerItem()->text(c), captions[c]);
    // "Get MAC && IP": the doubled ampersand shows as one on the button.
    QCOMPARE(m_Window->FirstButton()->text(), QStringLiteral("Get MAC && IP"));
    QCOMPARE(m_Window->SecondButton()->text(), QStringLiteral("Start Download"));
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    QVERIFY(!m_Engine->attachedOneClick);
    QCOMPARE(m_Engine->display, static_cast<IDisplay*>(m_Window.get()));
  }

  // The gate keeps discovery parked so the disabled buttons can be seen mid-run. HasWaiter
  // confirms the worker has reached the gate before it is opened. GATEWAY_IP from the config file
  // is what DiscoverAll receives.
  void discoveryListsEveryPositionReady() {
    std::ofstream(m_Env->ConfigPath()) << "[Setting]\nDO_LT=0\nGATEWAY_IP=127.0.0.1\n";
    SetThreeTerminals();
    Open();
    m_Engine->discoverGate.Close();
    QTest::mouseClick(m_Window->FirstButton(), Qt::LeftButton);
    QVERIFY(!m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->discoverGate.HasWaiter(), kWaitMs);
    m_Engine->discoverGate.Open();
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy(), kWaitMs);

    QCOMPARE(m_Engine->gateways, std::vector<std::string>{"127.0.0.1"});
    QCOMPARE(List().RowCount(), 3);
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(List().CellText(i, 0), QString::number(i + 1));
      QCOMPARE(List().CellText(i, 1), QString::fromStdString(m_Engine->discovered[i].mac));
      QCOMPARE(List().CellText(i, 2), QString::fromStdString(m_Engine->discovered[i].ip));
      QCOMPARE(List().CellText(i, 5), QStringLiteral("Ready"));
      QCOMPARE(List().RowColour(i), kBlue);
    }
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(m_Window->SecondButton()->isEnabled());
    QVERIFY(m_Sink->messages.empty());
  }

  // A failed discovery clears the rows of the earlier one and disables "Start Download". With no
  // notes it shows no message.
  void failedDiscoveryLeavesAnEmptyList() {
    SetThreeTerminals();
    Open();
    Discover();
    QCOMPARE(List().RowCount(), 3);
    m_Engine->discoverResult = false;
    Discover();
    QCOMPARE(List().RowCount(), 0);
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    QVERIFY(m_Sink->messages.empty());
  }

  // All notes are joined with newlines into one exclamation message, and the discovered rows are
  // listed all the same.
  void discoveryNotesAreShownAndTheRowsStillListed() {
    SetThreeTerminals();
    m_Engine->discoveryNotes = {"Create child process of arp.exe fail",
                                "00-11-22-33-44-09: did not take the address 127.0.0.203"};
    Open();
    Discover();
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Create child process of arp.exe fail\n"
                                                         "00-11-22-33-44-09: did not take the address 127.0.0.203")});
    QCOMPARE(m_Sink->messages[0].icon, MessageIcon::Exclamation);
    QCOMPARE(List().RowCount(), 3);
    QVERIFY(m_Window->SecondButton()->isEnabled());
  }

  void failedDiscoveryTellsWhyWhenTheEngineKnows() {
    m_Engine->discoverResult = false;
    m_Engine->discoveryNotes = {"the gateway address 127.0.0 is not a dotted IPv4 address"};
    Open();
    Discover();
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("the gateway address 127.0.0 is not a dotted IPv4 address")});
    QCOMPARE(List().RowCount(), 0);
    QVERIFY(!m_Window->SecondButton()->isEnabled());
  }

  // Where each report lands: the row is the position, the module is ignored.
  void displayReportsLandOnThePositionsRow() {
    SetThreeTerminals();
    Open();
    Discover();
    // Reports come from a thread other than the GUI thread, as the engine's workers send them. The
    // last in-range report is awaited with QTRY_COMPARE before the others are checked.
    std::thread worker([this] {
      IDisplay& display = *m_Window;
      display.ShowStatus(1, Module::kRouter, "Downloading the Firmware of router module", Colour::kRunning);
      display.ShowPercent(1, Module::kWireless, 37);
      display.ShowMobileSn(2, "SN0042");
      display.ShowStatus(2, Module::kNone, "Failed to restore IP", Colour::kFailure);
      display.ShowPercentText(2, Module::kNone, "02:05");
      // Positions 5 and -1 have no row; these reports must be dropped without adding rows.
      display.ShowStatus(5, Module::kNone, "no such row", Colour::kFailure);
      display.ShowPercent(-1, Module::kNone, 1);
    });
    worker.join();
    QTRY_COMPARE(List().CellText(2, 4), QStringLiteral("02:05"));
    QCOMPARE(List().CellText(1, 5), QStringLiteral("Downloading the Firmware of router module"));
    QCOMPARE(List().RowColour(1), kBlack);
    QCOMPARE(List().CellText(1, 4), QStringLiteral("37%"));
    QCOMPARE(List().CellText(2, 3), QStringLiteral("SN0042"));
    QCOMPARE(List().CellText(2, 5), QStringLiteral("Failed to restore IP"));
    QCOMPARE(List().RowColour(2), kRed);
    QCOMPARE(List().CellText(0, 5), QStringLiteral("Ready"));
    QCOMPARE(List().RowColour(0), kBlue);
    QCOMPARE(List().RowCount(), 3);
  }

  // The script fails position 1 only, so rows 0 and 2 end blue and row 1 ends red.
  void parallelRunReportsEveryRowAndReArms() {
    SetThreeTerminals();
    m_Engine->positionScript = [](IDisplay& display, int position) {
      display.ShowMobileSn(position, "SN" + std::to_string(position));
      const bool ok = position != 1;
      display.ShowStatus(position, Module::kNone, ok ? "Download successfully" : "Download failed",
                         ok ? Colour::kSuccess : Colour::kFailure);
      display.ShowPercentText(position, Module::kNone, "00:4" + std::to_string(position));
    };
    Open();
    Discover();
    QTest::mouseClick(m_Window->SecondButton(), Qt::LeftButton);
    // Checked straight after the click: the run has already made the window non-idle.
    QVERIFY(!m_Window->IsIdle());
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy() && m_Window->IsIdle(), kWaitMs);
    for (int i = 0; i < 3; ++i) {
      const bool ok = i != 1;
      QCOMPARE(List().CellText(i, 0), QString::number(i + 1));
      QCOMPARE(List().CellText(i, 3), QStringLiteral("SN%1").arg(i));
      QCOMPARE(List().CellText(i, 4), QStringLiteral("00:4%1").arg(i));
      QCOMPARE(List().CellText(i, 5), ok ? QStringLiteral("Download successfully") : QStringLiteral("Download failed"));
      QCOMPARE(List().RowColour(i), ok ? kBlue : kRed);
    }
    // "Start Download" comes back only with the next successful discovery.
    QVERIFY(m_Window->FirstButton()->isEnabled());
    QVERIFY(!m_Window->SecondButton()->isEnabled());
    Discover();
    QVERIFY(m_Window->SecondButton()->isEnabled());
    // The new discovery resets the failed row to Ready.
    QCOMPARE(List().CellText(1, 5), QStringLiteral("Ready"));
  }

  // The engine still holds the positions of the last successful discovery, so a run posted after a
  // failed one starts with them.
  void runUsesThePreviousDiscoveryAfterAFailedOne() {
    SetThreeTerminals();
    Open();
    Discover();
    m_Engine->discoverResult = false;
    Discover();
    // Loop-test mode presses "Start Download" regardless; the engine still holds
    // the positions of the last successful discovery.
    m_Window->PostButtonCommand(ButtonCommand::kClickSecond);
    QTRY_VERIFY_WITH_TIMEOUT(m_Engine->RunCount() == 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_Window->IsBusy() && m_Window->IsIdle(), kWaitMs);
  }
};

}  // namespace zel::test

// The QApplication created here is what the window and its queued updates rely on.
QTEST_MAIN(zel::test::MultiDownloadWindowTest)
#include "multi_download_window_test.moc"
