#pragma once
// The simulator's command line.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::termsim {

struct SimOptions {
  int terminals = 1;
  std::uint64_t seed = 1;
  std::string baseIp;  // empty: the profile's DEFAULT_ROUTER_IP
  bool distinct = false;
  std::string routerVersion = "21.260.00.00.000";
  std::string wirelessVersion = "11.608.13.02.00";
  std::string newRouterVersion;
  std::string newWirelessVersion;
  std::string tac = "35699601";
  std::string boardPrefix = "ZB1234";
  int simState = 0;
  // The router shell on the Telnet port.
  int telnetPort = -1;  // -1: the profile's TELNET_PORT when it can be bound; 0: a free port
  int zelType = 2;
  std::string telnetLogin = "admin";
  std::string telnetPassword = "kovel";
  std::vector<std::string> shellAnswers;  // PREFIX=ANSWER
  std::string shellAnswersFile;
  // Device delays in milliseconds, scaled by ZEL_TIME_SCALE.
  std::uint32_t flashMs = 5000;    // router image flash, until the result packet
  std::uint32_t eraseMs = 500;     // NVRAM erase, until its echo
  std::uint32_t switchMs = 2000;   // downloader switch, until the mode query reports it
  std::uint32_t rebootMs = 2000;   // wireless module restart after a reset
  std::uint32_t nvBackupMs = 300;  // AT^NVBACKUP, until OK
  int port = -1;                   // -1: the profile's DEVICE_PORT; 0: a free port
  std::string reportPath;
  std::string configPath;
  std::string netns;
  std::string recordDir;
  std::string expectRouter;    // package the terminals should receive (report verdict)
  std::string expectWireless;
  bool quiet = false;
  bool verbose = false;
  std::vector<std::string> faults;
};

// Parses argv. Returns true to run; false to exit with `exitCode` (help shown:
// 0, bad usage: 2, with the message printed).
bool ParseCommandLine(int argc, char** argv, SimOptions& options, int& exitCode);

}  // namespace zel::termsim
