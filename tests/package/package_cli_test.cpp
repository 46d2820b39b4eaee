// Runs the built zel-mkpkg and `zelctl package inspect` together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "package/firmware_package.h"
#include "package/package_builder.h"
#include "package/package_test_util.h"
#include "support/process_runner.h"

namespace zel {
namespace {

// Path of the mkpkg binary in the build tree named by ZEL_BIN_DIR; SetUp skips every test when it
// or zelctl is not executable.
const std::string kMkpkg = std::string(ZEL_BIN_DIR) + "/tools/mkpkg/zel-mkpkg";

using test::ProcessResult;
using test::RunProcess;
using test::RunZelctl;

class PackageTools : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(test::kZelctlPath, X_OK) != 0 || ::access(kMkpkg.c_str(), X_OK) != 0)
      GTEST_SKIP() << "zelctl or zel-mkpkg not built";
  }

  // Parsing with exceptions off turns non-JSON output into a discarded value, so is_object fails
  // the test instead of throwing.
  nlohmann::json Inspect(const std::string& path, int expectedStatus) {
    ProcessResult run = RunZelctl({"package", "inspect", "--json", path});
    EXPECT_EQ(run.exitCode, expectedStatus) << run.out;
    nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(report.is_object()) << run.out;
    return report;
  }

  test::TempDir m_Dir;
};

TEST_F(PackageTools, MadePackageInspectsAsValidWithItsUnits) {
  const std::string path = m_Dir.File("w.bin");
  // --unit takes type:length with an optional block size. 9000 bytes become 3 blocks, and 3190
  // bytes in 1024-byte blocks become 4 (3 * 1024 = 3072, leaving 118).
  ProcessResult made = RunProcess({kMkpkg, "--kind", "wireless", "--version", "21.260.00.01.000", "--unit",
                                   "0x100:9000", "--unit", "102:3190:1024", "--seed", "5", "-o", path});
  ASSERT_EQ(made.exitCode, 0) << made.out;

  nlohmann::json report = Inspect(path, 0);
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["kind"], "wireless");
  EXPECT_EQ(report["version"], "21.260.00.01.000");
  EXPECT_FALSE(report.contains("error"));
  ASSERT_EQ(report["units"].size(), 2u);
  // JSON reports the type in decimal, so 0x100 appears as 256.
  EXPECT_EQ(report["units"][0], (nlohmann::json{{"type", 256}, {"length", 9000}, {"blocks", 3}}));
  EXPECT_EQ(report["units"][1], (nlohmann::json{{"type", 102}, {"length", 3190}, {"blocks", 4}}));

  // Same seed, same bytes.
  const std::string again = m_Dir.File("again.bin");
  ASSERT_EQ(RunProcess({kMkpkg, "--kind", "wireless", "--version", "21.260.00.01.000", "--unit", "0x100:9000",
                        "--unit", "102:3190:1024", "--seed", "5", "-o", again})
                .exitCode,
            0);
  EXPECT_EQ(test::ReadFileBytes(path), test::ReadFileBytes(again));

  ProcessResult table = RunZelctl({"package", "inspect", path});
  EXPECT_EQ(table.exitCode, 0);
  EXPECT_NE(table.out.find("Valid:   yes"), std::string::npos) << table.out;
  // The table view prints type 102 in hex as 0x00000066.
  EXPECT_NE(table.out.find("0x00000066"), std::string::npos) << table.out;
}

TEST_F(PackageTools, InvalidPackagesSayWhatAndWhere) {
  const std::string path = m_Dir.File("r.bin");
  ASSERT_EQ(RunProcess({kMkpkg, "--kind", "router", "--unit", "1:5000", "--unit", "2:9000", "-o", path}).exitCode, 0);
  std::string bytes = test::ReadFileBytes(path);
  // Unit 1 starts after the prelude and unit 0 (98 + 2 x 2 + 5000 bytes, padded).
  const std::size_t unit1 = 92 + (98 + 4 + 5000 + 2);
  // Unit 1 holds 9000 bytes in three blocks, so its header with table is 98 + 6 bytes, and block 2
  // starts 2 * 4096 bytes into its data.
  const std::size_t block2 = unit1 + 98 + 2 * 3 + 2 * 4096;
  bytes[block2 + 10] ^= 0x20;
  ASSERT_TRUE(test::WriteFileBytes(path, bytes));

  // An invalid package still yields a JSON report, with exit status 1, kind "none", an empty
  // version and the error text.
  nlohmann::json report = Inspect(path, 1);
  EXPECT_EQ(report["valid"], false);
  EXPECT_EQ(report["kind"], "none");
  EXPECT_EQ(report["version"], "");
  ASSERT_EQ(report["units"].size(), 1u);  // the unit checked before the fault
  char expected[80];
  std::snprintf(expected, sizeof(expected), "unit 1: block 2 CRC mismatch at offset 0x%zx", block2);
  EXPECT_NE(report["error"].get<std::string>().find(expected), std::string::npos) << report["error"];

  report = Inspect(m_Dir.File("missing.bin"), 1);
  EXPECT_NE(report["error"].get<std::string>().find("cannot open"), std::string::npos) << report["error"];

  ProcessResult table = RunZelctl({"package", "inspect", path});
  EXPECT_EQ(table.exitCode, 1);
  EXPECT_NE(table.out.find("Error:   unit 1: block 2"), std::string::npos) << table.out;
}

TEST_F(PackageTools, RawVersionBytesStillGiveValidJson) {
  // The bytes 0xff 0xfe are not valid UTF-8; the report must still parse as a JSON object that
  // keeps the readable prefix.
  PackageSpec layout = UniformPackageSpec(PACKAGE_WIRELESS, "1.2.3.\xff\xfe", 1, 64);
  const std::string path = test::WriteInto(m_Dir, "odd.bin", BuildPackage(layout).bytes);
  nlohmann::json report = Inspect(path, 0);
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["version"].get<std::string>().rfind("1.2.3.", 0), 0u);
}

// Exit status 2 marks usage errors: a missing path or subcommand, a unit without a length, a zero
// length and an unknown kind.
TEST_F(PackageTools, UsageErrorsExitWithTwo) {
  EXPECT_EQ(RunZelctl({"package", "inspect"}).exitCode, 2);
  EXPECT_EQ(RunZelctl({"package"}).exitCode, 2);
  const std::string out = m_Dir.File("x.bin");
  EXPECT_EQ(RunProcess({kMkpkg, "--kind", "router", "--unit", "1", "-o", out}).exitCode, 2);
  EXPECT_EQ(RunProcess({kMkpkg, "--kind", "router", "--unit", "1:0", "-o", out}).exitCode, 2);
  EXPECT_EQ(RunProcess({kMkpkg, "--kind", "modem", "--unit", "1:10", "-o", out}).exitCode, 2);
}

}  // namespace
}  // namespace zel
