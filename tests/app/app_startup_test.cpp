// Start-up: one running copy per user with the hand-over to the first copy,
// the front-end choice compiled in, and the start-up messages.
#include <QApplication>
#include <QLocalSocket>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <memory>

#include "app/app_resources.h"
#include "app/message_sink.h"
#include "app/multi_download_window.h"
#include "app/one_click_window.h"
#include "app/settings_window.h"
#include "app/single_instance.h"
#include "app/zel_download_app.h"
#include "platform/socket.h"
#include "app_test_support.h"
#include "platform/paths.h"
#include "platform/resources.h"

namespace zel::test {
namespace {

// Four-byte payloads for the software-type resource, picked by the data rows' word column.
// resourceWordsAndTitle reads entry 3 back as 0x01000000, so the first byte is the lowest.
const std::uint8_t kWords[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 1}};

// Closes whatever modal window the program opens, remembering its class.
class CModalCloser : public QObject {
 public:
  // Polls every 20 ms for a modal window, so each front end or dialog that Run opens gets recorded
  // and dismissed, and Run can return instead of blocking the test.
  CModalCloser() {
    m_Timer.setInterval(20);
    QObject::connect(&m_Timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      // The settings window before the multi-position window, or a front end.
      if (qobject_cast<CSettingDlg*>(modal) != nullptr) seen << QStringLiteral("settings");
      if (qobject_cast<COneClickDlg*>(modal) != nullptr) seen << QStringLiteral("one-click");
      if (qobject_cast<CMultiDldDlg*>(modal) != nullptr) seen << QStringLiteral("multi-position");
      // Queued, so the reject runs from the modal's own event loop after this timer callback has
      // returned.
      QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    });
    m_Timer.start();
  }
  QStringList seen;

 private:
  QTimer m_Timer;
};

}  // namespace

class AppStartupTest : public CWindowTestBase {
  Q_OBJECT

 private:

  // The runtime directory as the program works it out from the scratch environment; the first test
  // checks it equals the environment's run/zel/ folder.
  QString RuntimeDir() const { return QString::fromStdString(RuntimeDirectory()); }

 private slots:
  void init() { StartContext(); }
  void cleanup() { EndContext(); }

  // The lock is held for as long as the acquiring object lives: resetting `first` frees it, so a
  // third object gets it again.
  void oneCopyHoldsTheLockUntilItEnds() {
    QCOMPARE(RuntimeDir().toStdString(), m_Env->RuntimeDir());
    auto first = std::make_unique<CSingleInstance>(RuntimeDir(), QStringLiteral("zel-upgrade"));
    QCOMPARE(first->Acquire(), CSingleInstance::Result::Acquired);
    CSingleInstance second(RuntimeDir(), QStringLiteral("zel-upgrade"));
    QCOMPARE(second.Acquire(), CSingleInstance::Result::AnotherRuns);
    first.reset();
    CSingleInstance third(RuntimeDir(), QStringLiteral("zel-upgrade"));
    QCOMPARE(third.Acquire(), CSingleInstance::Result::Acquired);
  }

  // The stray client sends a request other than restore. Waiting a further 50 ms after the first
  // restore shows that neither its line nor a repeat adds a second call.
  void secondCopyAsksTheFirstToRestore() {
    CSingleInstance first(RuntimeDir(), QStringLiteral("zel-upgrade"));
    QCOMPARE(first.Acquire(), CSingleInstance::Result::Acquired);
    int restores = 0;
    QVERIFY(first.Listen([&restores] { ++restores; }));
    // A stray client with another request changes nothing.
    QLocalSocket stray;
    stray.connectToServer(first.SocketPath());
    QVERIFY(stray.waitForConnected(kWaitMs));
    stray.write("maximise\n");
    QVERIFY(stray.waitForBytesWritten(kWaitMs));

    CSingleInstance second(RuntimeDir(), QStringLiteral("zel-upgrade"));
    QCOMPARE(second.Acquire(), CSingleInstance::Result::AnotherRuns);
    QVERIFY(second.AskFirstToRestore(kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(restores, 1, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(restores, 1);
  }

  // The test process already holds the lock under the program's instance name, so Run must take
  // the second-copy path. It asks the listener to restore the minimised window, then returns 0
  // with no window or message of its own.
  void aSecondStartRestoresTheFirstWindowAndEnds() {
    CSingleInstance first(RuntimeDir(), QString::fromLatin1(CZelDownloadApp::INSTANCE_NAME));
    QCOMPARE(first.Acquire(), CSingleInstance::Result::Acquired);
    CMultiDldDlg window(*m_Engine);
    window.SetSettingsStep([] { return true; });
    QVERIFY(window.Initialise());
    window.showMinimized();
    QVERIFY(first.Listen([&window] { window.RestoreFromSecondCopy(); }));
    RegisterResource("BINARY", RES_SOFTWARE_TYPE, kWords[1], 4);
    CModalCloser closer;
    QCOMPARE(CZelDownloadApp::Run(m_Engine.get()), 0);
    QVERIFY(closer.seen.isEmpty());  // no window of its own
    QVERIFY(m_Sink->messages.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isMinimized(), kWaitMs);
  }

  // Each row gives an index into kWords and the exact list of modal windows Run is expected to
  // open. Only word 0 leads to the settings window of the multi-position front end.
  void frontEndFollowsTheSoftwareType_data() {
    QTest::addColumn<int>("word");
    QTest::addColumn<QStringList>("windows");
    QTest::newRow("0: multi-position") << 0 << QStringList{QStringLiteral("settings")};
    QTest::newRow("1: one-click") << 1 << QStringList{QStringLiteral("one-click")};
    QTest::newRow("2: one-click") << 2 << QStringList{QStringLiteral("one-click")};
    QTest::newRow("high byte only: one-click") << 3 << QStringList{QStringLiteral("one-click")};
  }
  // Run takes the front end from the resource word, and the engine is attached in one-click mode
  // for every non-zero word.
  void frontEndFollowsTheSoftwareType() {
    QFETCH(int, word);
    QFETCH(QStringList, windows);
    RegisterResource("BINARY", RES_SOFTWARE_TYPE, kWords[word], 4);
    m_Sink->answers = {MessageAnswer::Yes};  // "Are you sure?" of the one-click window
    CModalCloser closer;
    QCOMPARE(CZelDownloadApp::Run(m_Engine.get()), 0);
    QCOMPARE(closer.seen, windows);
    QCOMPARE(m_Engine->attachedOneClick, word != 0);
    // The lock is free again for the next start.
    CSingleInstance next(RuntimeDir(), QString::fromLatin1(CZelDownloadApp::INSTANCE_NAME));
    QCOMPARE(next.Acquire(), CSingleInstance::Result::Acquired);
  }

  // A three-byte payload is too short for a word, as resourceWordsAndTitle also shows. Run returns
  // 1 after a single exclamation message and opens no window.
  void missingSoftwareTypeStopsTheStart() {
    RegisterResource("BINARY", RES_SOFTWARE_TYPE, kWords[1], 3);
    CModalCloser closer;
    QCOMPARE(CZelDownloadApp::Run(m_Engine.get()), 1);
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Shit! Can't read IDR_SOFTWARE_TYPE")});
    QCOMPARE(m_Sink->messages[0].icon, MessageIcon::Exclamation);
    QVERIFY(closer.seen.isEmpty());
  }

  // XDG_RUNTIME_DIR points at Dir()+"run", so a plain file there stops the lock's directory from
  // being made. The message must be a real system text, not the fallback for unknown codes.
  void lockThatCannotBeMadeIsReported() {
    QVERIFY(std::ofstream(m_Env->File("run")).good());  // a file where the runtime directory goes
    RegisterResource("BINARY", RES_SOFTWARE_TYPE, kWords[1], 4);
    QCOMPARE(CZelDownloadApp::Run(m_Engine.get()), 1);
    QCOMPARE(m_Sink->messages.size(), std::size_t(1));
    QVERIFY(!m_Sink->messages[0].text.isEmpty());
    QVERIFY(!m_Sink->messages[0].text.startsWith(QStringLiteral("Unknow")));
  }

  // An unknown code gets the fallback text, which ends in a newline; known codes use the system's
  // wording.
  void systemErrorTexts() {
    QCOMPARE(SystemErrorText(ENOENT), QStringLiteral("No such file or directory"));
    QCOMPARE(SystemErrorText(987654), QStringLiteral("Unknow Error Code: 987654\n"));
    QCOMPARE(CheckSocketLayer(), 0);
  }

  // `value` starts at 7 so a read that wrongly reports success would show up. Both a short payload
  // and an id that was never registered must fail.
  void resourceWordsAndTitle() {
    std::uint32_t value = 7;
    RegisterResource("BINARY", 9001, kWords[3], 4);
    QVERIFY(ReadResourceWord(9001, value));
    QCOMPARE(value, 0x01000000u);
    RegisterResource("BINARY", 9001, kWords[3], 3);
    QVERIFY(!ReadResourceWord(9001, value));
    QVERIFY(!ReadResourceWord(9002, value));
    // The title stops at the first NUL, so the trailing bytes are ignored. A one-byte payload
    // holding only that NUL gives an empty title.
    static const char title[] = "R740 Upgrade\0junk";
    RegisterResource("STRING", RES_TITLE, reinterpret_cast<const std::uint8_t*>(title), sizeof(title));
    QCOMPARE(ReadTitleResource(), std::string("R740 Upgrade"));
    RegisterResource("STRING", RES_TITLE, reinterpret_cast<const std::uint8_t*>(title), 1);
    QCOMPARE(ReadTitleResource(), std::string());
  }
};

}  // namespace zel::test

// Builds the QApplication that the windows and the modal polling need, then runs each slot between
// init and cleanup.
QTEST_MAIN(zel::test::AppStartupTest)
#include "app_startup_test.moc"
