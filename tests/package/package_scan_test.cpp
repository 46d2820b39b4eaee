#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/download_manager.h"
#include "package/package_scan.h"
#include "package/package_test_util.h"

namespace zel {
namespace {

using test::SmallPackage;
using test::TempDir;
using test::WriteInto;

class PackageScan : public ::testing::Test {
 protected:
  void SetUp() override { Manager().ResetForTest(); }
  void TearDown() override { Manager().ResetForTest(); }

  static CDownloadManager& Manager() { return CDownloadManager::Instance(); }

  std::vector<std::uint8_t> Damaged(int kind) {
    std::vector<std::uint8_t> bytes = SmallPackage(kind);
    bytes[bytes.size() - 100] ^= 0x01;  // inside the last block
    return bytes;
  }

  // Runs the scan and returns the message identifier (0 on success).
  int Scan(bool expectOk) {
    int message = -1;
    EXPECT_EQ(ScanProgramDirectory(message, m_Dir.Path()), expectOk);
    return message;
  }

  TempDir m_Dir;
};

TEST_F(PackageScan, FillsBothSlotsByContentWhateverTheNames) {
  WriteInto(m_Dir, "wireless-looking-name.BIN", SmallPackage(PACKAGE_ROUTER, "1.1.1.router"));
  WriteInto(m_Dir, "r.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.2.wireless"));
  EXPECT_EQ(Scan(true), 0);
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_ROUTER), "1.1.1.router");
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "2.2.2.wireless");
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetPath(), m_Dir.File("r.bin"));
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_NONE));
}

TEST_F(PackageScan, SecondPackageOfAKindStopsTheScanAndKeepsTheFirst) {
  WriteInto(m_Dir, "one.bin", SmallPackage(PACKAGE_WIRELESS, "1.0.0.one"));
  WriteInto(m_Dir, "two.bin", SmallPackage(PACKAGE_WIRELESS, "2.0.0.two"));
  // The scan follows the directory's own listing order; learn it the same way.
  std::string first;
  DIR* dir = ::opendir(m_Dir.Path().c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "one.bin" || name == "two.bin") {
      first = name;
      break;
    }
  }
  ::closedir(dir);

  EXPECT_EQ(Scan(false), MSG_SCAN_DUPLICATE_KIND);
  EXPECT_TRUE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  EXPECT_EQ(Manager().Package(PACKAGE_WIRELESS).GetPath(), m_Dir.File(first));
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));
}

TEST_F(PackageScan, NothingUsableReportsNoPackage) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  };
  const Case cases[] = {
      {"empty directory", {}},
      {"only a damaged package", {{"fw.bin", Damaged(PACKAGE_WIRELESS)}}},
      {"valid packages under other extensions",
       {{"router.bin.bak", SmallPackage(PACKAGE_ROUTER)},
        {"wireless.img", SmallPackage(PACKAGE_WIRELESS)},
        {"bin", SmallPackage(PACKAGE_WIRELESS)},
        {".bin", SmallPackage(PACKAGE_WIRELESS)}}},
      {"not a package", {{"notes.bin", std::vector<std::uint8_t>(500, 'x')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) WriteInto(dir, name, bytes);
    std::filesystem::create_directory(dir.File("folder.bin"));
    // Slots loaded before the scan are emptied by it.
    int kind = PACKAGE_NONE;
    ASSERT_TRUE(Manager().LoadPackageFile(WriteInto(m_Dir, "old.img", SmallPackage(PACKAGE_ROUTER)), kind));
    int message = -1;
    EXPECT_FALSE(ScanProgramDirectory(message, dir.Path()));
    EXPECT_EQ(message, MSG_SCAN_NO_PACKAGE);
    EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));
    EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_WIRELESS));
  }
  int message = -1;
  EXPECT_FALSE(ScanProgramDirectory(message, m_Dir.File("no-such-directory")));
  EXPECT_EQ(message, MSG_SCAN_NO_PACKAGE);
}

TEST_F(PackageScan, DamagedFilesAreSkippedBesideGoodOnes) {
  WriteInto(m_Dir, "bad-router.bin", Damaged(PACKAGE_ROUTER));
  WriteInto(m_Dir, "bad-wireless.bin", Damaged(PACKAGE_WIRELESS));
  WriteInto(m_Dir, "good.bin", SmallPackage(PACKAGE_WIRELESS, "3.3.3."));
  EXPECT_EQ(Scan(true), 0);
  EXPECT_EQ(Manager().GetPackageVersion(PACKAGE_WIRELESS), "3.3.3.");
  EXPECT_FALSE(Manager().IsPackageLoaded(PACKAGE_ROUTER));
}

}  // namespace
}  // namespace zel
