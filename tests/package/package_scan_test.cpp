/*
 * Checks ScanPackageDirectory, which looks at the files in a directory with a .bin extension (.BIN
 * included) and classifies each by its parsed content rather than its name. It returns the
 * packages found, at most one per kind, with a status. Damaged files, directories and other
 * extensions are skipped. FirstListed reproduces the listing order the scan follows, so the
 * duplicate test knows which file wins.
 */
#include "package/package_scan.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_test_util.h"

namespace zel {
namespace {

using test::SmallPackage;
using test::TempDir;
using test::WriteInto;

// The headers stay intact, so the file parses up to the last block's CRC and fails there.
std::vector<std::uint8_t> Damaged(int kind) {
  std::vector<std::uint8_t> bytes = SmallPackage(kind);
  bytes[bytes.size() - 100] ^= 0x01;  // inside the last block
  return bytes;
}

// The scan's package of `kind`, null when it found none.
const CFirmwarePackage* Found(const PackageScan& scan, int kind) {
  for (const CFirmwarePackage& package : scan.packages)
    if (package.GetKind() == kind) return &package;
  return nullptr;
}

// The first of `names` in the directory's own listing order (the order the scan follows).
std::string FirstListed(const std::string& dir, const std::vector<std::string>& names) {
  // readdir order depends on the filesystem, so it is read back rather than assumed alphabetical;
  // an unopenable directory gives an empty name, which the caller asserts against.
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return {};
  std::string first;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      first = name;
      break;
    }
  }
  ::closedir(stream);
  return first;
}

TEST(PackageScan, FindsOnePackageOfEachKindByContentWhateverTheNames) {
  TempDir dir;
  // The router package sits under a wireless-sounding name with an upper-case extension, so only
  // its content can classify it.
  WriteInto(dir, "wireless-looking-name.BIN", SmallPackage(PACKAGE_ROUTER, "1.1.1.router"));
  WriteInto(dir, "r.bin", SmallPackage(PACKAGE_WIRELESS, "2.2.2.wireless"));
  const PackageScan scan = ScanPackageDirectory(dir.Path());
  EXPECT_EQ(scan.status, PackageScanStatus::kOk);
  ASSERT_EQ(scan.packages.size(), 2u);
  ASSERT_NE(Found(scan, PACKAGE_ROUTER), nullptr);
  ASSERT_NE(Found(scan, PACKAGE_WIRELESS), nullptr);
  EXPECT_EQ(Found(scan, PACKAGE_ROUTER)->GetVersionText(), "1.1.1.router");
  EXPECT_EQ(Found(scan, PACKAGE_WIRELESS)->GetVersionText(), "2.2.2.wireless");
  EXPECT_EQ(Found(scan, PACKAGE_WIRELESS)->GetPath(), dir.File("r.bin"));
  for (const CFirmwarePackage& package : scan.packages) EXPECT_TRUE(package.IsParsed());
}

TEST(PackageScan, SecondPackageOfAKindStopsTheScanAndKeepsTheFirst) {
  TempDir dir;
  WriteInto(dir, "one.bin", SmallPackage(PACKAGE_WIRELESS, "1.0.0.one"));
  WriteInto(dir, "two.bin", SmallPackage(PACKAGE_WIRELESS, "2.0.0.two"));
  const std::string first = FirstListed(dir.Path(), {"one.bin", "two.bin"});
  ASSERT_FALSE(first.empty());

  const PackageScan scan = ScanPackageDirectory(dir.Path());
  // A second wireless package ends the scan with kDuplicateKind, and the package kept is whichever
  // file readdir listed first.
  EXPECT_EQ(scan.status, PackageScanStatus::kDuplicateKind);
  ASSERT_NE(Found(scan, PACKAGE_WIRELESS), nullptr);
  EXPECT_EQ(Found(scan, PACKAGE_WIRELESS)->GetPath(), dir.File(first));
  EXPECT_EQ(Found(scan, PACKAGE_ROUTER), nullptr);
}

TEST(PackageScan, NothingUsableReportsNoPackage) {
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
    // A directory named folder.bin is added to every case and must not count as a package.
    std::filesystem::create_directory(dir.File("folder.bin"));
    const PackageScan scan = ScanPackageDirectory(dir.Path());
    EXPECT_EQ(scan.status, PackageScanStatus::kNoPackage);
    EXPECT_TRUE(scan.packages.empty());
  }
  TempDir dir;
  // A missing directory gives kNoPackage rather than a separate error status.
  const PackageScan missing = ScanPackageDirectory(dir.File("no-such-directory"));
  EXPECT_EQ(missing.status, PackageScanStatus::kNoPackage);
  EXPECT_TRUE(missing.packages.empty());
}

TEST(PackageScan, DamagedFilesAreSkippedBesideGoodOnes) {
  TempDir dir;
  WriteInto(dir, "bad-router.bin", Damaged(PACKAGE_ROUTER));
  WriteInto(dir, "bad-wireless.bin", Damaged(PACKAGE_WIRELESS));
  WriteInto(dir, "good.bin", SmallPackage(PACKAGE_WIRELESS, "3.3.3."));
  const PackageScan scan = ScanPackageDirectory(dir.Path());
  // The damaged files are skipped without affecting the status; kOk comes from the one good
  // wireless package, and the damaged router is not reported.
  EXPECT_EQ(scan.status, PackageScanStatus::kOk);
  ASSERT_NE(Found(scan, PACKAGE_WIRELESS), nullptr);
  EXPECT_EQ(Found(scan, PACKAGE_WIRELESS)->GetVersionText(), "3.3.3.");
  EXPECT_EQ(Found(scan, PACKAGE_ROUTER), nullptr);
}

}  // namespace
}  // namespace zel
