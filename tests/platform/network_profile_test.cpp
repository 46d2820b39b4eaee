/*
 * Tests LoadNetworkProfile and the cached profile behind GetNetworkProfile and
 * ReloadNetworkProfile. Values come from the [Network] section of the file named by
 * ZEL_APP_PROFILE. Each key can be overridden by an environment variable named ZEL_ plus the key;
 * an empty override leaves the file's value in force, except for ARP_FLUSH_COMMAND, where empty
 * means an empty command. Invalid addresses or ports fall back to the defaults and are reported.
 * The fixture points the profile into a temporary directory and unsets every override first.
 */
#include "transport/network_profile.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/profile_file.h"
#include "support/temp_env.h"

namespace zel {
namespace {

class NetworkProfileTest : public ::testing::Test {
 protected:
  // Every test starts from its own empty profile with all six overrides unset, so values from the
  // machine running the tests cannot leak in.
  NetworkProfileTest() {
    env.Set("ZEL_APP_PROFILE", dir.File("Quelix.ini"));
    for (const char* key : {"DEFAULT_ROUTER_IP", "DEFAULT_BROADCAST", "LIMITED_BROADCAST",
                            "DEVICE_PORT", "TELNET_PORT", "ARP_FLUSH_COMMAND"}) {
      // Unset rather than empty: an empty ZEL_ARP_FLUSH_COMMAND would itself change the result.
      env.Set(std::string("ZEL_") + key, std::nullopt);
    }
  }
  void Write(const char* key, const char* value) {
    ASSERT_TRUE(WriteProfileString(dir.File("Quelix.ini"), "Network", key, value));
  }

  // Destroyed last, after the environment is restored: later tests get a
  // profile of their own environment, not of ours.
  struct ReloadAtEnd {
    // Members are destroyed in reverse order of declaration, so this one, declared first, runs
    // after env and dir are gone.
    ~ReloadAtEnd() { ReloadNetworkProfile(); }
  } reloadAtEnd;
  test::TempDir dir;
  test::ScopedEnv env;
};

TEST_F(NetworkProfileTest, DefaultsWithoutFileOrEnvironment) {
  std::vector<std::string> problems;
  NetworkProfile p = LoadNetworkProfile(&problems);
  const NetworkProfile defaults;
  EXPECT_EQ(p.defaultRouterIp, defaults.defaultRouterIp);
  EXPECT_EQ(p.defaultBroadcast, defaults.defaultBroadcast);
  EXPECT_EQ(p.limitedBroadcast, defaults.limitedBroadcast);
  // 1280 and 23 are the default ports that the fallback tests below also expect.
  EXPECT_EQ(p.devicePort, 1280);
  EXPECT_EQ(p.telnetPort, 23);
  EXPECT_EQ(p.arpFlushCommand, defaults.arpFlushCommand);
  EXPECT_TRUE(problems.empty());
}

TEST_F(NetworkProfileTest, FileValuesAndEnvironmentOverrides) {
  Write("DEFAULT_ROUTER_IP", "127.0.0.2");
  Write("DEFAULT_BROADCAST", "127.0.0.3");
  Write("LIMITED_BROADCAST", "127.0.0.4");
  Write("DEVICE_PORT", "40001");
  Write("TELNET_PORT", "40002");
  Write("ARP_FLUSH_COMMAND", "true");
  env.Set("ZEL_DEVICE_PORT", "40100");
  env.Set("ZEL_DEFAULT_BROADCAST", "127.0.0.255");
  env.Set("ZEL_TELNET_PORT", "");  // empty: the file's value stays

  std::vector<std::string> problems;
  NetworkProfile p = LoadNetworkProfile(&problems);
  EXPECT_EQ(FormatIpv4(p.defaultRouterIp), "127.0.0.2");
  EXPECT_EQ(FormatIpv4(p.defaultBroadcast), "127.0.0.255");
  EXPECT_EQ(FormatIpv4(p.limitedBroadcast), "127.0.0.4");
  EXPECT_EQ(p.devicePort, 40100);
  EXPECT_EQ(p.telnetPort, 40002);
  EXPECT_EQ(p.arpFlushCommand, "true");
  EXPECT_TRUE(problems.empty());
}

TEST_F(NetworkProfileTest, EmptyArpFlushCommandMeansSkip) {
  const NetworkProfile defaults;
  EXPECT_EQ(LoadNetworkProfile().arpFlushCommand, defaults.arpFlushCommand);  // unset
  env.Set("ZEL_ARP_FLUSH_COMMAND", "");
  EXPECT_EQ(LoadNetworkProfile().arpFlushCommand, "");  // set and empty
  env.Set("ZEL_ARP_FLUSH_COMMAND", std::nullopt);
  Write("ARP_FLUSH_COMMAND", "");
  EXPECT_EQ(LoadNetworkProfile().arpFlushCommand, "");  // empty in the file, too
  ASSERT_TRUE(test::WriteFileBytes(dir.File("Quelix.ini"),
                                   "[Network]\r\nARP_FLUSH_COMMAND = \"ip neigh flush dev lo\"\r\n"));
  EXPECT_EQ(LoadNetworkProfile().arpFlushCommand, "ip neigh flush dev lo");
}

TEST_F(NetworkProfileTest, InvalidValuesFallBackToDefaultsWithAReport) {
  Write("DEFAULT_ROUTER_IP", "127.0.0.256");
  Write("TELNET_PORT", "0");
  env.Set("ZEL_DEVICE_PORT", "65536");
  env.Set("ZEL_LIMITED_BROADCAST", "localhost");
  const char* badPorts[] = {"-1", "12a", " 80", "0x50", "999999"};

  std::vector<std::string> problems;
  NetworkProfile p = LoadNetworkProfile(&problems);
  const NetworkProfile defaults;
  EXPECT_EQ(p.defaultRouterIp, defaults.defaultRouterIp);
  EXPECT_EQ(p.limitedBroadcast, defaults.limitedBroadcast);
  EXPECT_EQ(p.devicePort, 1280);
  EXPECT_EQ(p.telnetPort, 23);
  // One report for each of the four bad settings; each names where the value came from, the file
  // key or the environment variable, and the router report also quotes the bad text.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_NE(problems[0].find("DEFAULT_ROUTER_IP"), std::string::npos);
  EXPECT_NE(problems[0].find("127.0.0.256"), std::string::npos);
  EXPECT_NE(problems[1].find("ZEL_LIMITED_BROADCAST"), std::string::npos);
  EXPECT_NE(problems[2].find("ZEL_DEVICE_PORT"), std::string::npos);

  // A sign, trailing letters, a leading blank, hex and a value past 65535 are all rejected and
  // fall back to 1280; 1 and 65535 are accepted as the bounds.
  for (const char* bad : badPorts) {
    SCOPED_TRACE(bad);
    env.Set("ZEL_DEVICE_PORT", bad);
    EXPECT_EQ(LoadNetworkProfile().devicePort, 1280);
  }
  env.Set("ZEL_DEVICE_PORT", "65535");
  EXPECT_EQ(LoadNetworkProfile().devicePort, 65535);
  env.Set("ZEL_DEVICE_PORT", "1");
  EXPECT_EQ(LoadNetworkProfile().devicePort, 1);
}

TEST_F(NetworkProfileTest, ProblemIsReportedOnceAcrossReloads) {
  env.Set("ZEL_TELNET_PORT", "not-a-port-h5-once");
  // The same bad value over two reloads must appear on stderr only once.
  testing::internal::CaptureStderr();
  ReloadNetworkProfile();
  ReloadNetworkProfile();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string needle = "not-a-port-h5-once";
  const auto first = err.find(needle);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(err.find(needle, first + 1), std::string::npos);
  EXPECT_EQ(GetNetworkProfile().telnetPort, 23);
}

TEST_F(NetworkProfileTest, ReloadReReadsAndOldReferencesStayValid) {
  env.Set("ZEL_DEVICE_PORT", "40201");
  ReloadNetworkProfile();
  // Reference to the current profile, held across the reload below.
  const NetworkProfile& before = GetNetworkProfile();
  EXPECT_EQ(before.devicePort, 40201);

  env.Set("ZEL_DEVICE_PORT", "40202");
  EXPECT_EQ(GetNetworkProfile().devicePort, 40201);  // cached until a reload
  ReloadNetworkProfile();
  EXPECT_EQ(GetNetworkProfile().devicePort, 40202);
  // A reload must neither free nor change the profile an earlier reference still points at.
  EXPECT_EQ(before.devicePort, 40201);  // a reader holding the old one is not disturbed
}

TEST_F(NetworkProfileTest, ConcurrentReadersDuringReloads) {
  env.Set("ZEL_DEVICE_PORT", "40301");
  ReloadNetworkProfile();
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  // Four readers race 20 reloads; the port never changes, so any other value seen would come from
  // a torn or freed profile.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&wrong] {
      for (int i = 0; i < 2000; ++i) {
        if (GetNetworkProfile().devicePort != 40301) ++wrong;
      }
    });
  }
  for (int i = 0; i < 20; ++i) ReloadNetworkProfile();
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zel
