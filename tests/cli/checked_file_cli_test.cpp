// Runs the built zelctl on checked files and reads its JSON verdict.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "production/crc_file_writer.h"
#include "support/process_runner.h"
#include "support/temp_env.h"

namespace zel {
namespace {

using test::kZelctlPath;
using test::ProcessResult;
using test::RunZelctl;

// Skips when zelctl is missing. Each test gets its own temporary directory.
class CheckedFileCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kZelctlPath, X_OK) != 0) GTEST_SKIP() << "zelctl not built";
  }
  test::TempDir m_dir;
};

// The 10-byte payload "ADD 1,2,3\n" is written with a header length of 300, and the JSON report
// must echo both lengths with no error key. Flipping the low bit of the last byte makes block 0's
// checksum fail, giving exit status 1. A missing file also gives 1, and no path at all gives 2.
TEST_F(CheckedFileCli, ReportsValidAndInvalidFilesWithExitStatus) {
  const std::string good = m_dir.File("good.bin");
  ASSERT_TRUE(WriteCrcFile(good, "ADD 1,2,3\n", 300));
  ProcessResult run = RunZelctl({"checked-file", "verify", "--json", good});
  EXPECT_EQ(run.exitCode, 0);
  // Parsing without exceptions yields a non-object on bad output, so the following ASSERT prints
  // zelctl's raw output instead of throwing.
  auto report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  EXPECT_EQ(report["valid"], true);
  EXPECT_EQ(report["header_length"], 300);
  EXPECT_EQ(report["payload_length"], 10);
  EXPECT_FALSE(report.contains("error"));

  std::string bytes = test::ReadFileBytes(good);
  bytes.back() ^= 1;
  const std::string bad = m_dir.File("bad.bin");
  ASSERT_TRUE(test::WriteFileBytes(bad, bytes));
  run = RunZelctl({"checked-file", "verify", "--json", bad});
  EXPECT_EQ(run.exitCode, 1);
  report = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.out;
  EXPECT_EQ(report["valid"], false);
  EXPECT_NE(report.value("error", std::string()).find("block 0 checksum"), std::string::npos) << run.out;

  // Without --json, the plain-text verdict must still say "invalid".
  run = RunZelctl({"checked-file", "verify", bad});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("invalid"), std::string::npos) << run.out;

  run = RunZelctl({"checked-file", "verify", m_dir.File("missing.bin")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(RunZelctl({"checked-file", "verify"}).exitCode, 2);
}

}  // namespace
}  // namespace zel
