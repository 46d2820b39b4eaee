// The open-file limit a run with many positions needs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/resource_limits.h"

namespace zel {
namespace {

TEST(ResourceLimits, OpenFileSoftLimitIsRaisedToTheHardLimit) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max <= 64) GTEST_SKIP() << "hard limit too low to lower the soft limit under it";
  // Start from a soft limit well below the hard one, as a login shell often sets.
  rlimit lowered = original;
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  const long inForce = RaiseOpenFileLimit();
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, original.rlim_max);
  EXPECT_EQ(static_cast<rlim_t>(inForce), now.rlim_cur);

  // Raising again changes nothing.
  EXPECT_EQ(RaiseOpenFileLimit(), inForce);
  setrlimit(RLIMIT_NOFILE, &original);
}

}  // namespace
}  // namespace zel
