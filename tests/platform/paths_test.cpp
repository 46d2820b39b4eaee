/*
 * Checks that AbsolutePath puts the getcwd directory in front of relative paths and returns
 * absolute paths unchanged.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace zel {
namespace {

TEST(Paths, AbsolutePathResolvesAgainstTheCurrentDirectory) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(AbsolutePath("fw.bin"), std::string(cwd) + "/fw.bin");
  EXPECT_EQ(AbsolutePath("sub/fw.bin"), std::string(cwd) + "/sub/fw.bin");
  EXPECT_EQ(AbsolutePath("/opt/zel/fw.bin"), "/opt/zel/fw.bin");
}

}  // namespace
}  // namespace zel
