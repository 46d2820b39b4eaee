/*
 * Exercises CDownloadManager, which keeps one firmware package per slot (router, wireless and the
 * PACKAGE_NONE scratch slot) plus a list of terminal positions. Packages reach the slots from a
 * single file, from a registered binary resource, or from a scan of a directory. Each test builds
 * packages with SmallPackage, writes them into the fixture's TempDir with WriteInto, loads them,
 * and then reads the slots back through IsPackageLoaded, GetPackageVersion and Package. Every test
 * gets a fresh manager, so no slot or position carries over between tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/download_manager.h"
#include "package/package_test_util.h"
#include "platform/resources.h"
#include "text/text_ids.h"

namespace zel {
namespace {

using test::SmallPackage;
using test::TempDir;
using test::WriteInto;

class DownloadManager : public ::testing::Test {
 protected:
  void TearDown() override {
    // RegisterResource is a free function, not fixture state, so the ids registered by the
    // embedded-package test would outlive it. Giving each id no data here keeps later tests from
    // finding them.
    for (int id : {9144, 9146, 9147}) RegisterResource("BINARY", id, nullptr, 0);
  }

  CDownloadManager& Manager() { return m_Engine; }

  // A fresh manager per test: all slots empty, no positions.
  CDownloadManager m_Engine;
  // Holds the package files; its Path is the directory scanned by the directory tests.
  TempDir m_Dir;
};

TEST_F(DownloadManager, PackageFileGoesToTheSlotOfItsKind) {
  const std::string router = WriteInto(m_Dir, "router.bin", SmallPackage(PACKAGE_ROUTER, "1.1.1."));
  const std::string wireless = WriteInto(m_Dir, "wireless.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.2."));
  const std::string newer = WriteInto(m_Dir, "wireless2.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.3."));

  // Starts at -1 so that the checks below prove LoadPackageFile wrote the kind from the file's
  // content.
  int kind = -1;
  ASSERT_TRUE(Manager().LoadPackageFile(router, kind));
  EXPECT_EQ(kind, PACKAGE_ROUTER);
  ASSERT_TRUE(Manager().LoadPackageFile(wireless, kind));
  EXPECT_EQ(kind, PACKAGE_WIRELESS);
  EXPECT_TRUE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "2.2.2.");
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "1.1.1.");  // untouched
  // A successful file load leaves nothing behind in the scratch slot, neither a parsed package nor
  // a mapped base.
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_NONE));           // scratch left empty
  EXPECT_EQ(Manager().Package(PACKAGE_NONE).GetBase(), nullptr);

  // A later file of the same kind replaces the slot's package.
  ASSERT_TRUE(Manager().LoadPackageFile(newer, kind));
  // A second wireless file replaces the first, and the slot's path moves to the new file as well.
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "2.2.3.");
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetPath(), newer);
}

TEST_F(DownloadManager, FailedFileLoadLeavesEverySlotAsItWas) {
  std::vector<std::uint8_t> damaged = SmallPackage(PACKAGE_ROUTER);
  // Flipping the top bit of a byte ten from the end corrupts the data, so the block check fails.
  // The error text names the unit and block.
  damaged[damaged.size() - 10] ^= 0x80;
  const std::string bad = WriteInto(m_Dir, "bad.bin", damaged);
  int kind = -1;
  ASSERT_TRUE(Manager().LoadPackageFile(WriteInto(m_Dir, "good.bin", SmallPackage(PACKAGE_ROUTER, "9.9.9.")), kind));

  EXPECT_FALSE(Manager().LoadPackageFile(bad, kind));
  // On failure the kind output is reset to PACKAGE_NONE rather than left at the last good value.
  EXPECT_EQ(kind, PACKAGE_NONE);
  EXPECT_NE(Manager().LastLoadError().find("unit 1: block 1 CRC mismatch"), std::string::npos)
      << Manager().LastLoadError();
  // The router package loaded before the failure is still in its slot, with its version unchanged.
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "9.9.9.");
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().Package(PACKAGE_NONE).GetBase(), nullptr);  // nothing left mapped

  // A file that does not exist fails the same way as a damaged one.
  EXPECT_FALSE(Manager().LoadPackageFile(m_Dir.File("missing.bin"), kind));
  EXPECT_EQ(kind, PACKAGE_NONE);
}

TEST_F(DownloadManager, EmbeddedPackagesLoadOnlyIntoTheirOwnSlot) {
  // Static so the bytes outlive their registration; the wireless slot points straight into this
  // buffer, as the GetBase check shows.
  static const std::vector<std::uint8_t> router = SmallPackage(PACKAGE_ROUTER, "");
  static const std::vector<std::uint8_t> wireless = SmallPackage(PACKAGE_WIRELESS, "21.260.00.01.000");
  RegisterResource("BINARY", 9144, router.data(), router.size());
  RegisterResource("BINARY", 9146, wireless.data(), wireless.size());

  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_ROUTER, 9144), PACKAGE_ROUTER);
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_WIRELESS, 9146), PACKAGE_WIRELESS);
  // A package built with an empty version string reports "No version" instead of "".
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "No version");
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "21.260.00.01.000");
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetBase(), wireless.data());  // used in place
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetResourceId(), 9146);

  // The wireless package offered for the router slot would be sent to the wrong module.
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_ROUTER, 9146), PACKAGE_NONE);
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));
  EXPECT_NE(Manager().LastLoadError().find("wireless package"), std::string::npos) << Manager().LastLoadError();
  EXPECT_TRUE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));

  // An unregistered id, the scratch slot and slot 5 all return PACKAGE_NONE instead of loading.
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_ROUTER, 9147), PACKAGE_NONE);  // no such resource
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_NONE, 9144), PACKAGE_NONE);    // the scratch slot
  EXPECT_EQ(Manager().LoadEmbeddedPackage(5, 9144), PACKAGE_NONE);
}

TEST_F(DownloadManager, DirectoryScanFillsTheSlotsByContent) {
  // The file names point the wrong way, and the upper-case ".BIN" is still picked up: slots are
  // chosen from each package's content alone.
  WriteInto(m_Dir, "wireless-looking-name.BIN", SmallPackage(PACKAGE_ROUTER, "1.1.1.router"));
  WriteInto(m_Dir, "r.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.2.wireless"));
  // A scan that fills the slots without trouble returns 0; otherwise it returns a text id naming
  // the cause.
  EXPECT_EQ(Manager().LoadPackageDirectory(m_Dir.Path()), 0);
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "1.1.1.router");
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "2.2.2.wireless");
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetPath(), m_Dir.File("r.bin"));
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_NONE));
}

TEST_F(DownloadManager, DirectoryScanReportsWhatStoppedIt) {
  // A second package of a kind: the first one found stays loaded.
  WriteInto(m_Dir, "one.bin", SmallPackage(PACKAGE_WIRELESS, "1.0.0.one"));
  WriteInto(m_Dir, "two.bin", SmallPackage(PACKAGE_WIRELESS, "2.0.0.two"));
  // Two wireless packages give TEXT_SCAN_DUPLICATE_KIND. Only the first one found stays in the
  // slot, and the router slot stays empty.
  EXPECT_EQ(Manager().LoadPackageDirectory(m_Dir.Path()), TEXT_SCAN_DUPLICATE_KIND);
  EXPECT_TRUE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));

  // Nothing usable: slots loaded before the scan are emptied by it.
  TempDir empty;
  int kind = PACKAGE_NONE;
  // A router package loaded before the scan shows that a scan finding nothing empties slots it did
  // not fill itself.
  ASSERT_TRUE(Manager().LoadPackageFile(WriteInto(m_Dir, "old.img", SmallPackage(PACKAGE_ROUTER)), kind));
  EXPECT_EQ(Manager().LoadPackageDirectory(empty.Path()), TEXT_SCAN_NO_PACKAGE);
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  // A directory that does not exist reports the same code as an empty one.
  EXPECT_EQ(Manager().LoadPackageDirectory(m_Dir.File("no-such-directory")), TEXT_SCAN_NO_PACKAGE);
}

TEST_F(DownloadManager, SlotQueriesAreSafeForAnyIndex) {
  // A fresh manager gives "" as the version of an empty slot.
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "");
  // Indices -1, 3 and 100 lie outside the three slots. Each query answers as for an empty slot,
  // Package gives an unparsed package, and ClearPackage does nothing.
  for (int slot : {-1, 3, 100}) {
    EXPECT_FALSE(Manager().IsPackageLoaded(slot));
    EXPECT_EQ(Manager().GetPackageVersion(slot), "");
    EXPECT_FALSE(Manager().Package(slot).IsParsed());
    Manager().ClearPackage(slot);
  }
  int kind = -1;
  ASSERT_TRUE(Manager().LoadPackageFile(WriteInto(m_Dir, "w.bin", SmallPackage(PACKAGE_WIRELESS)), kind));
  // ClearPackage empties a loaded slot, and its version then reads "".
  Manager().ClearPackage(PACKAGE_WIRELESS);
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "");
}

TEST_F(DownloadManager, PositionsAndTheirTexts) {
  CDownloadManager& manager = Manager();
  EXPECT_EQ(manager.GetPositionCount(), 0);

  // MacText prints the six bytes as upper-case hex pairs joined by hyphens; IpText prints dotted
  // decimal.
  TerminalIdentity a{{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF}, {127, 0, 0, 2}};
  TerminalIdentity b{{1, 2, 3, 4, 5, 6}, {127, 10, 200, 255}};
  manager.SetPositions({a, b});
  EXPECT_EQ(manager.GetPositionCount(), 2);
  EXPECT_EQ(manager.GetPosition(1), b);
  EXPECT_EQ(manager.GetPosition(0).MacText(), "00-1A-2B-C3-D4-FF");
  EXPECT_EQ(manager.GetPosition(0).IpText(), "127.0.0.2");
  EXPECT_EQ(manager.GetPosition(1).IpText(), "127.10.200.255");
  // Indices outside the list, past the end or negative, return a default-constructed
  // TerminalIdentity rather than failing.
  EXPECT_EQ(manager.GetPosition(2), TerminalIdentity{});
  EXPECT_EQ(manager.GetPosition(-1).MacText(), "00-00-00-00-00-00");

  // ClearPositions empties the list set by SetPositions.
  manager.ClearPositions();
  EXPECT_EQ(manager.GetPositionCount(), 0);
}

TEST(DownloadManagerObject, EachEngineKeepsItsOwnState) {
  // Two front ends in one process (or two tests) never see each other's positions or packages.
  CDownloadManager first;
  CDownloadManager second;
  first.SetPositions({TerminalIdentity{{1, 2, 3, 4, 5, 6}, {127, 0, 0, 9}}});
  // Static so the bytes stay alive for as long as first holds the package parsed from them.
  static const std::vector<std::uint8_t> package = SmallPackage(PACKAGE_ROUTER, "4.4.4.");
  // StorePackage takes a package that is already parsed and returns the kind of slot it was stored
  // in, here the router slot.
  ASSERT_EQ(first.StorePackage([] {
    CFirmwarePackage parsed;
    parsed.SetMemory(package);
    EXPECT_TRUE(parsed.Parse());
    return parsed;
  }()), PACKAGE_ROUTER);
  EXPECT_EQ(first.GetPositionCount(), 1);
  EXPECT_TRUE(first.IsPackageLoaded(PACKAGE_ROUTER));
  // The second manager sees neither the position nor the package given to the first.
  EXPECT_EQ(second.GetPositionCount(), 0);
  EXPECT_FALSE(second.IsPackageLoaded(PACKAGE_ROUTER));
}

}  // namespace
}  // namespace zel
