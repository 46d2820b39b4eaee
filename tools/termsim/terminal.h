#pragma once
// One emulated terminal: its identity, its router module's address and version,
// its wireless module's mode, version and personalisation state, and what it
// received (the records that go into the report).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/router/terminal_identity.h"

namespace zel::termsim {

enum class WirelessMode {
  kNormal,      // runs its normal software: answers AT commands
  kDownloader,  // runs its downloader: answers downloader commands only
  kRebooting,   // restarting after a reset: answers nothing
};
const char* WirelessModeName(WirelessMode mode);
// The value the router reports in byte 31 of a mode reply.
std::uint8_t WirelessModeValue(WirelessMode mode);

struct SimLock {
  bool enabled = false;
  std::string code;
  std::vector<std::string> plmns;
  int triesLeft = 10;
};

struct PinLock {
  bool enabled = false;
  std::string code;
  int first = 0;
  int second = 0;
  std::string text;
  int triesLeft = 10;
};

struct EmergencyEntry {
  int index = 0;
  int total = 0;
  std::string number;
  int category = 0;
  int simPresent = 0;
  std::string mcc;
};

// One router image unit as the router saw it.
struct RouterUnitRecord {
  std::uint64_t atMs = 0;
  std::uint32_t announced = 0;
  std::uint32_t received = 0;
  std::uint16_t crc16 = 0;  // CRC-16/X-25 of the bytes received
  bool intact = false;      // all announced bytes arrived
  std::string result;       // result code sent, "none", or "" when the transfer broke off
};

// One wireless unit as the downloader saw it.
struct WirelessUnitRecord {
  std::uint64_t atMs = 0;
  std::uint32_t unitType = 0;
  std::uint32_t dataLength = 0;
  std::uint8_t flag = 0;
  std::uint32_t received = 0;
  std::uint32_t blocks = 0;       // accepted blocks (numbered 1, 2, ...)
  std::uint32_t duplicates = 0;   // re-sent blocks acknowledged again
  std::uint16_t crc16 = 0;        // of the accepted data, in block order
  bool announced = false;         // a "DLOAD Pkt" preceded the download
  bool ended = false;             // DLD_END accepted
  bool intact = false;
  std::vector<std::string> errors;
};

// The unit being written, while the downloader holds it open.
struct OpenWirelessUnit {
  bool open = false;
  WirelessUnitRecord record;
  std::uint32_t nextBlock = 1;
  std::uint16_t lastLength = 0;
  std::uint16_t crcRunning = 0xFFFF;
};

// The router module's shell as its Telnet port shows it: the variant, what the
// factory and diag commands wrote, and what the shell received.
struct RouterShellState {
  int zelType = 2;             // 0 eZEL, 1 eZEL_ATP, 2 eZEL_ATP_NEW, 3 eZEL with IMEI
  bool testMode = false;       // "testmode" given
  bool factoryMode = false;    // between "factory on" and "factory off"
  // "factory set"/"factory mac" write `pending`; "factory commit" makes it
  // `factory`, which "factory get" reads.
  std::map<std::string, std::string> pending;
  std::map<std::string, std::string> factory;
  int commits = 0;
  std::string serialNumber;    // setserialnum (eZEL_ATP)
  std::string macAddress;      // setmacaddr / diag set macaddr, as written
  std::string bootFrom = "master";
  int defaultRestores = 0;     // "diag restore default"

  int connections = 0;
  int logins = 0;              // accepted passwords
  int loginFailures = 0;
  std::uint64_t firstConnectTick = 0;  // TickMs of the first connection (late-prompt fault)
  std::vector<std::string> userNames;      // user names given, in order
  std::vector<std::string> options;        // the client's Telnet commands, readable
  std::vector<std::string> commands;       // lines received after the login, in order
  std::size_t dropped = 0;                 // lines and options beyond the record limit
};

class CSimTerminal {
 public:
  int index = 0;
  MacAddress mac{};
  std::uint32_t address = 0;         // current, host order
  std::uint32_t defaultAddress = 0;  // restored by RESTORE_IP

  std::string routerVersion;
  std::string wirelessVersion;
  std::string newRouterVersion;    // taken after a flashed router image, when set
  std::string newWirelessVersion;  // taken after a complete download and reset, when set
  std::string mobileSn;            // 16 characters
  std::string boardSn;             // 16 characters
  std::string imei;                // 15 digits, or empty for a unit without an IMEI
  int simState = 0;

  WirelessMode mode = WirelessMode::kNormal;
  std::uint64_t modeGeneration = 0;  // bumps on each change; cancels stale timers
  bool dloadAnnounced = false;
  bool dataLockOpen = false;
  SimLock simLock;
  PinLock pinLock;
  std::map<int, EmergencyEntry> emergency;
  RouterShellState shell;

  OpenWirelessUnit unit;
  std::uint32_t unitsSinceSwitch = 0;
  bool downloadClean = true;  // every unit since the switch was intact

  // Records.
  std::vector<RouterUnitRecord> routerUnits;
  std::vector<WirelessUnitRecord> wirelessUnits;
  int erases = 0;
  int wirelessResets = 0;
  int dloaderSwitches = 0;
  int addressChanges = 0;
  int nvBackups = 0;
  int tcpConnections = 0;
  int tcpRefused = 0;

  void SetMode(WirelessMode next);
  // Closes the open unit as it stands (connection lost, new unit, reset, exit).
  void CloseOpenUnit(std::uint64_t nowMs, const std::string& why);
  nlohmann::json ToJson() const;
};

nlohmann::json ToJson(const RouterUnitRecord& record);
nlohmann::json ToJson(const WirelessUnitRecord& record);

struct TerminalDefaults {
  int count = 1;
  std::uint64_t seed = 1;
  std::uint32_t baseAddress = 0;  // host order
  bool distinct = false;
  std::string routerVersion;
  std::string wirelessVersion;
  std::string newRouterVersion;
  std::string newWirelessVersion;
  std::string tac;          // 8 digits: the first digits of every generated IMEI
  std::string boardPrefix;  // 6 characters: the first characters of every board serial
  int simState = 0;
  int zelType = 2;
};

// Identities deterministic from the seed: MAC 00-11-22-xx-xx-xx (distinct), mobile
// and board serials of 16 characters, IMEIs of 15 digits with a valid check digit.
std::vector<CSimTerminal> MakeTerminals(const TerminalDefaults& defaults);

// "00:11:22:AA:BB:CC", the form the eZEL shell prints its MAC addresses in.
std::string ColonMac(const MacAddress& mac);

// Luhn check digit of 14 digits.
char ImeiCheckDigit(const std::string& first14);

// Applies one per-terminal override object ({"mac": "...", "address": "...",
// "router_version", "wireless_version", "mobile_sn", "board_sn", "imei",
// "sim_state", "zel_type", "mode": "normal"|"downloader"}). False with a message on a bad field.
bool ApplyTerminalOverride(CSimTerminal& terminal, const nlohmann::json& fields, std::string& error);

}  // namespace zel::termsim
