#include <gtest/gtest.h>

#include <vector>

#include "engine/download_manager.h"
#include "package/package_test_util.h"
#include "platform/resources.h"

namespace zel {
namespace {

using test::SmallPackage;
using test::TempDir;
using test::WriteInto;

class DownloadManager : public ::testing::Test {
 protected:
  void SetUp() override { Manager().ResetForTest(); }
  void TearDown() override {
    Manager().ResetForTest();
    for (int id : {9144, 9146, 9147}) RegisterResource("BINARY", id, nullptr, 0);
  }

  static CDownloadManager& Manager() { return CDownloadManager::Instance(); }

  TempDir m_Dir;
};

TEST_F(DownloadManager, PackageFileGoesToTheSlotOfItsKind) {
  const std::string router = WriteInto(m_Dir, "router.bin", SmallPackage(PACKAGE_ROUTER, "1.1.1."));
  const std::string wireless = WriteInto(m_Dir, "wireless.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.2."));
  const std::string newer = WriteInto(m_Dir, "wireless2.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.3."));

  int kind = -1;
  ASSERT_TRUE(Manager().LoadPackageFile(router, kind));
  EXPECT_EQ(kind, PACKAGE_ROUTER);
  ASSERT_TRUE(Manager().LoadPackageFile(wireless, kind));
  EXPECT_EQ(kind, PACKAGE_WIRELESS);
  EXPECT_TRUE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "2.2.2.");
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "1.1.1.");  // untouched
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_NONE));           // scratch left empty
  EXPECT_EQ(Manager().m_Packages[PACKAGE_NONE].GetBase(), nullptr);

  // A later file of the same kind replaces the slot's package.
  ASSERT_TRUE(Manager().LoadPackageFile(newer, kind));
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "2.2.3.");
  EXPECT_EQ(Manager().m_Packages[PACKAGE_WIRELESS].GetPath(), newer);
}

TEST_F(DownloadManager, FailedFileLoadLeavesEverySlotAsItWas) {
  std::vector<std::uint8_t> damaged = SmallPackage(PACKAGE_ROUTER);
  damaged[damaged.size() - 10] ^= 0x80;
  const std::string bad = WriteInto(m_Dir, "bad.bin", damaged);
  int kind = -1;
  ASSERT_TRUE(Manager().LoadPackageFile(WriteInto(m_Dir, "good.bin", SmallPackage(PACKAGE_ROUTER, "9.9.9.")), kind));

  EXPECT_FALSE(Manager().LoadPackageFile(bad, kind));
  EXPECT_EQ(kind, PACKAGE_NONE);
  EXPECT_NE(Manager().LastLoadError().find("unit 1: block 1 CRC mismatch"), std::string::npos)
      << Manager().LastLoadError();
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "9.9.9.");
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().m_Packages[PACKAGE_NONE].GetBase(), nullptr);  // nothing left mapped

  EXPECT_FALSE(Manager().LoadPackageFile(m_Dir.File("missing.bin"), kind));
  EXPECT_EQ(kind, PACKAGE_NONE);
}

TEST_F(DownloadManager, EmbeddedPackagesLoadOnlyIntoTheirOwnSlot) {
  static const std::vector<std::uint8_t> router = SmallPackage(PACKAGE_ROUTER, "");
  static const std::vector<std::uint8_t> wireless = SmallPackage(PACKAGE_WIRELESS, "21.260.00.01.000");
  RegisterResource("BINARY", 9144, router.data(), router.size());
  RegisterResource("BINARY", 9146, wireless.data(), wireless.size());

  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_ROUTER, 9144), PACKAGE_ROUTER);
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_WIRELESS, 9146), PACKAGE_WIRELESS);
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "No version");
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "21.260.00.01.000");
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetBase(), wireless.data());  // used in place
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetResourceId(), 9146);

  // The wireless package offered for the router slot would be sent to the wrong module.
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_ROUTER, 9146), PACKAGE_NONE);
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));
  EXPECT_NE(Manager().LastLoadError().find("wireless package"), std::string::npos) << Manager().LastLoadError();
  EXPECT_TRUE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));

  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_ROUTER, 9147), PACKAGE_NONE);  // no such resource
  EXPECT_EQ(Manager().LoadEmbeddedPackage(PACKAGE_NONE, 9144), PACKAGE_NONE);    // the scratch slot
  EXPECT_EQ(Manager().LoadEmbeddedPackage(5, 9144), PACKAGE_NONE);
}

TEST_F(DownloadManager, SlotQueriesAreSafeForAnyIndex) {
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "");
  for (int slot : {-1, 3, 100}) {
    EXPECT_FALSE(Manager().IsPackageLoaded(slot));
    EXPECT_EQ(Manager().GetPackageVersion(slot), "");
    EXPECT_FALSE(Manager().Package(slot).IsParsed());
    Manager().ClearPackage(slot);
  }
  int kind = -1;
  ASSERT_TRUE(Manager().LoadPackageFile(WriteInto(m_Dir, "w.bin", SmallPackage(PACKAGE_WIRELESS)), kind));
  Manager().ClearPackage(PACKAGE_WIRELESS);
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "");
}

TEST_F(DownloadManager, PositionsAndTheirTexts) {
  CDownloadManager& manager = Manager();
  EXPECT_EQ(&manager, &CDownloadManager::Instance());
  EXPECT_EQ(manager.GetPositionCount(), 0);
  EXPECT_FALSE(manager.m_bOneClick);
  EXPECT_EQ(manager.m_pDisplay, nullptr);

  TerminalIdentity a{{0x00, 0x1A, 0x2B, 0xC3, 0xD4, 0xFF}, {127, 0, 0, 2}};
  TerminalIdentity b{{1, 2, 3, 4, 5, 6}, {127, 10, 200, 255}};
  manager.m_Positions = {a, b};
  EXPECT_EQ(manager.GetPositionCount(), 2);
  EXPECT_EQ(manager.GetPosition(1), b);
  EXPECT_EQ(manager.GetPosition(0).MacText(), "00-1A-2B-C3-D4-FF");
  EXPECT_EQ(manager.GetPosition(0).IpText(), "127.0.0.2");
  EXPECT_EQ(manager.GetPosition(1).IpText(), "127.10.200.255");
  EXPECT_EQ(manager.GetPosition(2), TerminalIdentity{});
  EXPECT_EQ(manager.GetPosition(-1).MacText(), "00-00-00-00-00-00");

  manager.m_bOneClick = true;
  manager.ResetForTest();
  EXPECT_EQ(manager.GetPositionCount(), 0);
  EXPECT_FALSE(manager.m_bOneClick);
}

}  // namespace
}  // namespace zel
