// The settings window: what it shows, when "&Next >" is enabled, the package
// check boxes and their validation messages, the list-file browsers, the field
// limits, and the keys it writes.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/browse_edit.h"
#include "app/ip_address_edit.h"
#include "app/settings_window.h"
#include "app_test_support.h"
#include "platform/profile_file.h"
#include "production/crc_file_writer.h"

namespace zel::test {

// Tests CSettingDlg, which reads a config file (section "Setting") and a profile holding the two
// package paths, shows them, checks package choices with m_Engine and writes both files back on
// "&Next >". init places router.bin, wireless.bin and broken.bin in the test directory and gives
// the engine kinds 0 and 1 for the first two only, so broken.bin fails the engine's check. Tests
// seed the files, open the dialog, act on it, then read keys back with "<absent>" marking a
// missing key. File dialogs and message boxes go through m_Sink: tests queue the path to pick in
// files and read filters and messages afterwards.
class SettingsWindowTest : public CWindowTestBase {
  Q_OBJECT

 private:
  std::string m_strRouter;
  std::string m_strWireless;
  std::string m_strBroken;

  // The dialog reads its files while being built, so the files must be written before this call; a
  // load error appears in m_Sink already when Open returns.
  std::unique_ptr<CSettingDlg> Open() {
    auto dialog = std::make_unique<CSettingDlg>(*m_Engine);
    dialog->show();
    return dialog;
  }

  // The temporary stream is flushed and closed at the end of the statement, before any dialog
  // reads the file; the text must supply its own line ends.
  void WriteConfig(const std::string& text) { std::ofstream(m_Env->ConfigPath()) << "[Setting]\n" << text; }
  // An empty path is how a package box starts unchecked.
  void SetProfilePaths(const std::string& router, const std::string& wireless) {
    QVERIFY(WriteProfileString(m_Env->ProfilePath(), "Setting", "RouterFileName", router));
    QVERIFY(WriteProfileString(m_Env->ProfilePath(), "Setting", "WirelessFirmwareFileName", wireless));
  }
  std::string Config(const std::string& key) {
    // "<absent>" keeps a missing key apart from a key written with an empty value.
    return LookupProfileString(m_Env->ConfigPath(), "Setting", key).value_or("<absent>");
  }
  std::string Profile(const std::string& key) {
    return LookupProfileString(m_Env->ProfilePath(), "Setting", key).value_or("<absent>");
  }
  // Collects the text before '=' on each line in file order; the section header has no '=' and is
  // skipped.
  std::vector<std::string> ConfigKeysInOrder() {
    std::ifstream in(m_Env->ConfigPath());
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) keys.push_back(line.substr(0, eq));
    }
    return keys;
  }

 private slots:
  void init() {
    StartContext();
    m_strRouter = m_Env->File("router.bin");
    m_strWireless = m_Env->File("wireless.bin");
    m_strBroken = m_Env->File("broken.bin");
    // broken.bin gets no kind, so choosing it or keeping it in the profile makes the check fail.
    m_Engine->packageKinds = {{m_strRouter, 0}, {m_strWireless, 1}};
  }
  void cleanup() { EndContext(); }

  void showsTheDefaultsForAnEmptyFile() {
    auto dialog = Open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("LT&MultiDownload Tool"));
    QVERIFY(m_Sink->messages.empty());
    QVERIFY(dialog->DoLtCheck()->isChecked());
    QCOMPARE(dialog->DoLtCheck()->text(), QStringLiteral("Do  LT  Workstation"));
    QCOMPARE(dialog->ZelTypeList()->currentText(), QStringLiteral("eZEL_ATP_NEW"));
    QVERIFY(!dialog->ZelTypeList()->isEnabled());
    QCOMPARE(dialog->TelnetLoginEdit()->text(), QStringLiteral("admin"));
    QCOMPARE(dialog->TelnetPwEdit()->text(), QStringLiteral("kovel"));
    QCOMPARE(dialog->TelnetPwEdit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(dialog->TacCodeEdit()->text(), QStringLiteral("00000000"));
    // With no key in the config, the gateway field takes the profile's value.
    QCOMPARE(dialog->GatewayEdit()->text(), QStringLiteral("127.0.0.1"));  // the profile's default router
    QCOMPARE(dialog->QarnIpEdit()->text(), QString());
    QVERIFY(!dialog->RouterCheck()->isChecked());
    QVERIFY(!dialog->RouterEdit()->isEnabled());
    QVERIFY(!dialog->WirelessEdit()->isEnabled());
    QVERIFY(dialog->NextButton()->isEnabled());
    QVERIFY(dialog->ScriptPathEdit()->isReadOnly());
    // The cell-lock browser is hidden and disabled, so listFileBrowsers has to call BrowseCellLock
    // directly.
    QVERIFY(!dialog->CellLockBrowseButton()->isVisible());
    QVERIFY(!dialog->CellLockBrowseButton()->isEnabled());
    QVERIFY(!dialog->CellLockPathEdit()->isVisible());
  }

  void nextIsEnabledWhenAnyBoxIsChecked_data() {
    QTest::addColumn<bool>("router");
    QTest::addColumn<bool>("wireless");
    QTest::addColumn<bool>("doLt");
    // "&Next >" is enabled exactly when at least one of the three boxes is checked.
    QTest::newRow("nothing") << false << false << false;
    QTest::newRow("router") << true << false << false;
    QTest::newRow("wireless") << false << true << false;
    QTest::newRow("production") << false << false << true;
    QTest::newRow("all") << true << true << true;
  }
  void nextIsEnabledWhenAnyBoxIsChecked() {
    QFETCH(bool, router);
    QFETCH(bool, wireless);
    QFETCH(bool, doLt);
    // Only the paths set here decide the package boxes; the config only sets DO_LT.
    SetProfilePaths(router ? m_strRouter : "", wireless ? m_strWireless : "");
    WriteConfig(doLt ? "DO_LT=1\n" : "DO_LT=0\n");
    auto dialog = Open();
    QCOMPARE(dialog->RouterCheck()->isChecked(), router);
    QCOMPARE(dialog->RouterEdit()->isEnabled(), router);
    QCOMPARE(dialog->WirelessCheck()->isChecked(), wireless);
    QCOMPARE(dialog->DoLtCheck()->isChecked(), doLt);
    QCOMPARE(dialog->NextButton()->isEnabled(), router || wireless || doLt);
    // The production box alone switches "&Next >" when nothing else is chosen.
    QTest::mouseClick(dialog->DoLtCheck(), Qt::LeftButton);
    QCOMPARE(dialog->NextButton()->isEnabled(), router || wireless || !doLt);
  }

  void routerBoxOpensTheFileDialogAndFollowsThePath_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("message");
    // Each row gives the file stem to pick, whether the box ends up checked and the message
    // prefix; an empty stem gives an empty path, as cancelling the dialog would.
    QTest::newRow("cancelled") << QString() << false << QString();
    QTest::newRow("router package") << "router" << true << QString();
    QTest::newRow("damaged file") << "broken" << false << "Failed to check bin file!\n";
    QTest::newRow("wireless package") << "wireless" << false << "Unmatch type\n";
  }
  void routerBoxOpensTheFileDialogAndFollowsThePath() {
    QFETCH(QString, chosen);
    QFETCH(bool, checked);
    QFETCH(QString, message);
    WriteConfig("DO_LT=0\n");
    auto dialog = Open();
    const QString path = chosen.isEmpty() ? QString() : QString::fromStdString(m_Env->File(chosen.toStdString() + ".bin"));
    m_Sink->files = {path};
    // Checking an empty router box opens the file dialog with the BIN filter, and the box stays
    // checked only if the chosen file is a router package.
    QTest::mouseClick(dialog->RouterCheck(), Qt::LeftButton);
    QCOMPARE(m_Sink->filters, QStringList{QStringLiteral("BIN File (*.bin);;All File (*)")});
    QCOMPARE(dialog->RouterCheck()->isChecked(), checked);
    QCOMPARE(dialog->RouterEdit()->isEnabled(), checked);
    QCOMPARE(dialog->RouterEdit()->Path(), checked ? path : QString());
    QCOMPARE(dialog->NextButton()->isEnabled(), checked);
    if (message.isEmpty()) {
      QVERIFY(m_Sink->messages.empty());
    } else {
      // The message is its prefix followed by the chosen path, shown with the Stop icon.
      QCOMPARE(m_Sink->Texts(), QStringList{message + path});
      QCOMPARE(m_Sink->messages[0].icon, MessageIcon::Stop);
    }
    if (chosen == QStringLiteral("wireless")) {
      // Parsed and stored in the slot of its own kind all the same.
      QCOMPARE(m_Engine->loadedSlots[1], m_strWireless);
    }
  }

  void refusedChoiceKeepsThePreviousPath() {
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    QCOMPARE(dialog->RouterEdit()->Path(), QString::fromStdString(m_strRouter));
    m_Sink->files = {QString::fromStdString(m_strWireless)};
    // The browse button of a box that is already checked validates the same way, but a refused
    // choice keeps the old path and the box.
    QTest::mouseClick(dialog->RouterEdit()->BrowseButton(), Qt::LeftButton);
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Unmatch type\n") + QString::fromStdString(m_strWireless)});
    QCOMPARE(dialog->RouterEdit()->Path(), QString::fromStdString(m_strRouter));
    QVERIFY(dialog->RouterCheck()->isChecked());
  }

  void uncheckingEmptiesThePathAndNextEmptiesTheSlot() {
    SetProfilePaths(m_strRouter, m_strWireless);
    WriteConfig("DO_LT=0\n");
    auto dialog = Open();
    QTest::mouseClick(dialog->RouterCheck(), Qt::LeftButton);
    QVERIFY(!dialog->RouterCheck()->isChecked());
    QCOMPARE(dialog->RouterEdit()->Path(), QString());
    // Unchecking clears the path and opens no file dialog.
    QVERIFY(m_Sink->filters.empty());  // unchecking opens nothing
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // Next unloads slot 0 for the cleared router and loads only the wireless path.
    QCOMPARE(m_Engine->unloadRequests, std::vector<int>{0});
    QCOMPARE(m_Engine->loadRequests, std::vector<std::string>{m_strWireless});
    QCOMPARE(Profile("RouterFileName"), std::string());
    QCOMPARE(Profile("WirelessFirmwareFileName"), m_strWireless);
  }

  void nextWritesTheFourteenKeysInOrder() {
    // DO_LT=5 counts as checked and is written back as 1; ZEL_TYPE=3 has no entry in the list yet
    // is written back unchanged.
    WriteConfig("TIME_BETWEEN_LT_AND_ML=1500\nZEL_TYPE=3\nCELL_LOCK_PATH=/cells.bin\nDO_LT=5\n");
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    QVERIFY(dialog->DoLtCheck()->isChecked());
    QCOMPARE(dialog->ZelTypeList()->currentIndex(), -1);  // 3 is not a choice of the list
    dialog->QarnIpEdit()->setText(QStringLiteral("127.0.0.9"));
    dialog->GatewayEdit()->setText(QStringLiteral("127.0.1.1"));
    dialog->TacCodeEdit()->setText(QStringLiteral("35123456"));
    dialog->BoardSnEdit()->setText(QStringLiteral("AB1234"));
    dialog->TelnetLoginEdit()->setText(QStringLiteral("root"));
    dialog->TelnetPwEdit()->setText(QStringLiteral("secret"));
    dialog->ScriptVerEdit()->setText(QStringLiteral("S1.0"));
    dialog->EmergencyVerEdit()->setText(QStringLiteral("E2"));
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
    QVERIFY(m_Sink->messages.empty());

    QCOMPARE(Config("DO_LT"), std::string("1"));
    QCOMPARE(Config("ZEL_TYPE"), std::string("3"));
    QCOMPARE(Config("QARN_IP"), std::string("127.0.0.9"));
    QCOMPARE(Config("GATEWAY_IP"), std::string("127.0.1.1"));
    QCOMPARE(Config("TAC_CODE"), std::string("35123456"));
    QCOMPARE(Config("BOARD_SN"), std::string("AB1234"));
    QCOMPARE(Config("TELNET_LOGIN"), std::string("root"));
    QCOMPARE(Config("TELNET_PW"), std::string("secret"));
    QCOMPARE(Config("BCM_SCRIPT_VER"), std::string("S1.0"));
    QCOMPARE(Config("EMERGENCY_VER"), std::string("E2"));
    QCOMPARE(Config("CELL_LOCK_PATH"), std::string("/cells.bin"));
    QCOMPARE(Config("TELNET_SCRIPT_PATH"), std::string());
    QCOMPARE(Config("TIME_BETWEEN_LT_AND_ML"), std::string("1500"));  // hand-edited, left alone
    // Keys already in the file keep their places and new ones follow in the dialog's order:
    // fourteen written plus TIME_BETWEEN_LT_AND_ML, which the dialog does not touch, make fifteen.
    const std::vector<std::string> order{"TIME_BETWEEN_LT_AND_ML", "ZEL_TYPE", "CELL_LOCK_PATH", "DO_LT",
                                         "QARN_IP", "TELNET_PW", "TAC_CODE", "BOARD_SN", "TELNET_SCRIPT_PATH",
                                         "PLMN_LIST", "BCM_SCRIPT_VER", "TELNET_LOGIN", "GATEWAY_IP",
                                         "EMERGENCY_LIST", "EMERGENCY_VER"};
    QCOMPARE(ConfigKeysInOrder(), order);
    QCOMPARE(Profile("RouterFileName"), m_strRouter);
    QCOMPARE(Profile("WirelessFirmwareFileName"), std::string());
  }

  void clearedProductionBoxWritesZero() {
    WriteConfig("DO_LT=1\n");
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    // Clearing the production box writes DO_LT as 0 instead of removing the key.
    QTest::mouseClick(dialog->DoLtCheck(), Qt::LeftButton);
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(Config("DO_LT"), std::string("0"));
  }

  void aPackageThatFailsKeepsTheWindowOpenAndWritesNothing() {
    SetProfilePaths(m_strBroken, "");
    auto dialog = Open();
    // The profile's broken package is checked on Next; the failure keeps the dialog open, and no
    // config key is written.
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Failed to check bin file!\n") + QString::fromStdString(m_strBroken)});
    QCOMPARE(Config("DO_LT"), std::string("<absent>"));
    QCOMPARE(Profile("WirelessFirmwareFileName"), std::string("")); // as set up, untouched
  }

  void fieldsRefuseTypingBeyondTheirLimits() {
    auto dialog = Open();
    dialog->TacCodeEdit()->clear();
    QTest::keyClicks(dialog->TacCodeEdit(), QStringLiteral("123456789"));
    // TAC code takes at most eight characters and board SN at most six; further key presses are
    // dropped.
    QCOMPARE(dialog->TacCodeEdit()->text(), QStringLiteral("12345678"));
    QTest::keyClicks(dialog->BoardSnEdit(), QStringLiteral("ABCDEFG"));
    QCOMPARE(dialog->BoardSnEdit()->text(), QStringLiteral("ABCDEF"));
    dialog->GatewayEdit()->clear();
    QTest::keyClicks(dialog->GatewayEdit(), QStringLiteral("300.1.2x.3.4"));
    // "300", the "x" and a fifth part are refused as they are typed.
    QCOMPARE(dialog->GatewayEdit()->text(), QStringLiteral("30.1.2.34"));
  }

  void handEditedLongValueIsKeptWhole() {
    // The value is nine characters, one more than typing allows, and still shows and is saved
    // whole: the limit applies only to typing.
    WriteConfig("TAC_CODE=123456789\n");
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    QCOMPARE(dialog->TacCodeEdit()->text(), QStringLiteral("123456789"));
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QCOMPARE(Config("TAC_CODE"), std::string("123456789"));
  }

  void addressesMustBeComplete_data() {
    QTest::addColumn<QString>("qarn");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("message");
    // An empty factory address is accepted, but the gateway must be a complete address with each
    // part in range.
    QTest::newRow("both fine") << "127.0.0.9" << "127.0.0.1" << QString();
    QTest::newRow("no factory address") << "" << "127.0.0.1" << QString();
    QTest::newRow("half a factory address") << "127.0" << "127.0.0.1" << "QARN IP is not a valid IP address";
    QTest::newRow("no gateway") << "" << "" << "Gateway is not a valid IP address";
    QTest::newRow("gateway out of range") << "" << "1.2.3.999" << "Gateway is not a valid IP address";
  }
  void addressesMustBeComplete() {
    QFETCH(QString, qarn);
    QFETCH(QString, gateway);
    QFETCH(QString, message);
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    // Texts put in directly, as a hand-edited file would: past the typing filter.
    dialog->QarnIpEdit()->setText(qarn);
    dialog->GatewayEdit()->setText(gateway);
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    if (message.isEmpty()) {
      QCOMPARE(dialog->result(), int(QDialog::Accepted));
      QVERIFY(m_Sink->messages.empty());
    } else {
      // A refused address keeps the dialog open and stops Next before any package is loaded.
      QVERIFY(dialog->isVisible());
      QCOMPARE(m_Sink->Texts(), QStringList{message});
      QVERIFY(m_Engine->loadRequests.empty());
    }
  }

  void listFileBrowsers() {
    const std::string good = m_Env->File("script.bin");
    const std::string bad = m_Env->File("bad.bin");
    // The good file is written with a CRC; 300 bytes of 'x' without one are refused as invalid.
    QVERIFY(WriteCrcFile(good, "telnet script\n"));
    QVERIFY(WriteFileBytes(bad, std::string(300, 'x')));
    WriteConfig("CELL_LOCK_PATH=/old-cells.bin\nPLMN_LIST=/old-plmn.bin\n");
    auto dialog = Open();

    m_Sink->files = {QString::fromStdString(good)};
    QTest::mouseClick(dialog->ScriptBrowseButton(), Qt::LeftButton);
    QCOMPARE(dialog->ScriptPathEdit()->text(), QString::fromStdString(good));
    QCOMPARE(m_Sink->filters.back(), QStringLiteral("ScriptFile (*.bin)"));

    m_Sink->files = {QString::fromStdString(bad)};
    QTest::mouseClick(dialog->EmergencyBrowseButton(), Qt::LeftButton);
    // A refused list file shows a message and leaves that path empty.
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Invalid *.bin file")});
    QCOMPARE(dialog->EmergencyPathEdit()->text(), QString());

    // Cancelling a list browser clears its path (the only way to clear it) ...
    QTest::mouseClick(dialog->PlmnBrowseButton(), Qt::LeftButton);
    QCOMPARE(dialog->PlmnPathEdit()->text(), QString());
    QCOMPARE(dialog->State().PLMN_LIST, std::string());
    // ... but not the cell-lock browser's.
    dialog->BrowseCellLock();
    QCOMPARE(dialog->CellLockPathEdit()->text(), QStringLiteral("/old-cells.bin"));
    QCOMPARE(m_Sink->filters.back(), QStringLiteral("CellLockFile (*.bin)"));
    // A refused cell-lock file clears the stored cell-lock path, though cancelling did not.
    m_Sink->files = {QString::fromStdString(bad)};
    dialog->BrowseCellLock();
    QCOMPARE(m_Sink->Texts().back(), QStringLiteral("Invalid cell lock *.bin file"));
    QCOMPARE(dialog->State().CELL_LOCK_PATH, std::string());

    // A valid router path lets Next pass the package check; LoadState reads the files again so the
    // dialog sees it.
    SetProfilePaths(m_strRouter, "");
    dialog->LoadState();
    m_Sink->files = {QString::fromStdString(good)};
    dialog->BrowseScript();
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QCOMPARE(Config("TELNET_SCRIPT_PATH"), good);
  }

  void unreadableSettingsFileIsReportedAndNotSilentlyDropped() {
    // A plain file named "blocked" makes any path under it unusable, so the config can neither be
    // read nor written.
    QVERIFY(std::ofstream(m_Env->File("blocked")).good());
    m_Env->Env().Set("ZEL_CONFIG", m_Env->File("blocked/CustomizedInfo.ini"));
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    QCOMPARE(m_Sink->Texts(), QStringList{QStringLiteral("Load config file fail")});
    // When the config cannot be loaded, the defaults are shown after one load message.
    QVERIFY(dialog->DoLtCheck()->isChecked());  // the defaults
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    // Saving fails with a second message that starts with the save prefix and names the path, and
    // the dialog stays open.
    QCOMPARE(m_Sink->messages.size(), std::size_t(2));
    QVERIFY2(m_Sink->messages[1].text.startsWith(QStringLiteral("Failed to save config file!\n")),
             qPrintable(m_Sink->messages[1].text));
    QVERIFY(m_Sink->messages[1].text.contains(QStringLiteral("blocked/CustomizedInfo.ini")));
    // Once the file can be written, "&Next >" stores the settings.
    m_Env->Env().Set("ZEL_CONFIG", m_Env->ConfigPath());
    QTest::mouseClick(dialog->NextButton(), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(Config("DO_LT"), std::string("1"));
  }

  void cancelLeavesEverythingAsItWas() {
    SetProfilePaths(m_strRouter, "");
    auto dialog = Open();
    dialog->TacCodeEdit()->setText(QStringLiteral("11111111"));
    // Escape rejects the dialog, so the edited TAC code is never written and no package is loaded.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(Config("TAC_CODE"), std::string("<absent>"));
    QVERIFY(m_Engine->loadRequests.empty());
  }
};

}  // namespace zel::test

// Builds the application and runs each private slot as a test; the included .moc supplies the
// Q_OBJECT code for a class declared in this source file.
QTEST_MAIN(zel::test::SettingsWindowTest)
#include "settings_window_test.moc"
