// The one-click window's compiled-in packages: this test program carries a
// router and a wireless package as resources 144 and 146 (the build makes them
// with zel-mkpkg), as zel-oneclick does when ZEL_EMBED_*_PACKAGE are set.
#include <QTest>

#include "app/one_click_window.h"
#include "app_test_support.h"
#include "engine/download_manager.h"
#include "platform/resources.h"

namespace zel::test {

class EmbeddedPackagesTest : public QObject {
  Q_OBJECT

 private slots:
  void initialisationLoadsBothCompiledInPackages() {
    QVERIFY2(FindResource("BINARY", 144).size() > 0, "the test program was built without its packages");
    CAppTestEnvironment env;
    CRecordingSink sink;
    auto engine = MakeEngineBridge();
    {
      COneClickDlg window(*engine);
      QVERIFY(!window.HasEmbeddedPackages());
      QVERIFY(window.Initialise());
      QVERIFY(window.HasEmbeddedPackages());
      const CDownloadManager& manager = engine->Engine();
      QCOMPARE(manager.GetPackageVersion(PACKAGE_ROUTER), std::string("21.260.00.07.000"));
      QCOMPARE(manager.GetPackageVersion(PACKAGE_WIRELESS), std::string("11.608.13.02.07"));
      QVERIFY(sink.messages.empty());
    }
  }
};

}  // namespace zel::test

QTEST_MAIN(zel::test::EmbeddedPackagesTest)
#include "embedded_packages_test.moc"
