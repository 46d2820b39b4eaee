/*
 * Builds and describes the emulated terminals. MakeTerminals derives every identity from one
 * seeded generator, and ApplyTerminalOverride then replaces single fields from a configuration
 * object. CSimTerminal::ToJson turns a terminal and everything it recorded into its report entry.
 * SetMode and CloseOpenUnit are the state changes other services share: the mode generation lets
 * delayed work notice that the mode moved on, and closing turns the downloader's open unit into a
 * finished record.
 */
#include "terminal.h"

#include <cstdio>
#include <random>

#include "platform/socket.h"
#include "protocol/router/router_control_msg.h"
#include "sim_wire.h"

namespace zel::termsim {

namespace {

// True for text with no character outside '0'..'9', so also for an empty string; plain ASCII
// ranges, not the locale.
bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool AllAlnum(const std::string& text) {
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string ColonMac(const MacAddress& mac) {
  // Seventeen characters plus the terminating NUL.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return text;
}

const char* WirelessModeName(WirelessMode mode) {
  switch (mode) {
    case WirelessMode::kNormal: return "normal";
    case WirelessMode::kDownloader: return "downloader";
    case WirelessMode::kRebooting: return "rebooting";
  }
  return "?";
}

std::uint8_t WirelessModeValue(WirelessMode mode) {
  // Both kNormal and kRebooting report 0; only the downloader has its own value.
  return mode == WirelessMode::kDownloader ? WIRELESS_MODE_DLOADER : 0;
}

void CSimTerminal::SetMode(WirelessMode next) {
  mode = next;
  // Every call bumps the generation, even to the same mode, so a timer that captured the old value
  // sees the mismatch and does nothing.
  ++modeGeneration;
}

void CSimTerminal::CloseOpenUnit(std::uint64_t nowMs, const std::string& why) {
  // Does nothing when no unit is open, so it can be called on every connection loss, reset or
  // exit.
  if (!unit.open) return;
  WirelessUnitRecord record = unit.record;
  record.atMs = nowMs;
  // The running value starts at 0xFFFF in OpenWirelessUnit and is complemented here as the final
  // step, giving the CRC of the blocks accepted so far.
  record.crc16 = static_cast<std::uint16_t>(~unit.crcRunning);
  record.intact = false;
  // A unit closed this way is never intact; the note is added only while the record has fewer than
  // 20 errors, which keeps the list bounded.
  if (record.errors.size() < 20) record.errors.push_back("not ended: " + why);
  wirelessUnits.push_back(std::move(record));
  // A default OpenWirelessUnit clears open and resets nextBlock to 1 and the running CRC to 0xFFFF
  // for the next unit.
  unit = OpenWirelessUnit{};
  downloadClean = false;
}

nlohmann::json ToJson(const RouterUnitRecord& record) {
  return {{"t_ms", record.atMs},       {"announced", record.announced},
          {"received", record.received}, {"crc16", Hex16Text(record.crc16)},
          {"intact", record.intact},   {"result", record.result}};
}

nlohmann::json ToJson(const WirelessUnitRecord& record) {
  return {{"t_ms", record.atMs},
          {"type", Hex32Text(record.unitType)},
          {"length", record.dataLength},
          {"flag", record.flag},
          {"received", record.received},
          {"blocks", record.blocks},
          {"duplicates", record.duplicates},
          {"crc16", Hex16Text(record.crc16)},
          {"announced", record.announced},
          {"ended", record.ended},
          {"intact", record.intact},
          {"errors", record.errors}};
}

nlohmann::json CSimTerminal::ToJson() const {
  // The termsim:: qualification is needed because the member ToJson hides the free overloads
  // inside the class.
  nlohmann::json routers = nlohmann::json::array();
  for (const auto& r : routerUnits) routers.push_back(termsim::ToJson(r));
  nlohmann::json wireless = nlohmann::json::array();
  for (const auto& w : wirelessUnits) wireless.push_back(termsim::ToJson(w));
  nlohmann::json emergencyList = nlohmann::json::array();
  for (const auto& [idx, e] : emergency) {
    emergencyList.push_back({{"index", e.index}, {"total", e.total}, {"number", e.number},
                             {"category", e.category}, {"sim_present", e.simPresent},
                             {"mcc", e.mcc}});
  }
  nlohmann::json shellJson = {
      {"zel_type", shell.zelType},
      {"connections", shell.connections},
      {"logins", shell.logins},
      {"login_failures", shell.loginFailures},
      {"user_names", shell.userNames},
      {"options_received", shell.options},
      {"commands", shell.commands},
      {"records_dropped", shell.dropped},
      {"test_mode", shell.testMode},
      {"factory_mode", shell.factoryMode},
      {"factory", shell.factory},
      {"factory_pending", shell.pending},
      {"factory_commits", shell.commits},
      {"serial_number", shell.serialNumber},
      {"mac_address", shell.macAddress},
      {"boot_from", shell.bootFrom},
      {"default_restores", shell.defaultRestores},
  };
  return {
      {"index", index},
      {"mac", FormatMac(mac)},
      {"address", FormatIpv4Host(address)},
      {"default_address", FormatIpv4Host(defaultAddress)},
      {"router_version", routerVersion},
      {"wireless_version", wirelessVersion},
      {"mobile_sn", mobileSn},
      {"board_sn", boardSn},
      {"imei", imei},
      {"wireless_mode", WirelessModeName(mode)},
      {"sim_lock", {{"enabled", simLock.enabled}, {"plmns", simLock.plmns}}},
      {"pin_lock",
       {{"enabled", pinLock.enabled}, {"first", pinLock.first}, {"second", pinLock.second}}},
      {"emergency_numbers", emergencyList},
      {"router_units", routers},
      {"wireless_units", wireless},
      {"nvram_erases", erases},
      {"wireless_resets", wirelessResets},
      {"dloader_switches", dloaderSwitches},
      {"address_changes", addressChanges},
      {"nv_backups", nvBackups},
      {"tcp_connections", tcpConnections},
      {"tcp_refused", tcpRefused},
      {"shell", shellJson},
  };
}

// Luhn over the given digits: positions 1, 3, 5, ... (counting from 0) are doubled, minus 9 when
// above 9. For 49015420323751 the plain digits sum to 22 and the doubled ones to 30, total 52, and
// (10 - 2) % 10 gives '8'. The final % 10 yields '0', not 10, for a sum divisible by 10.
char ImeiCheckDigit(const std::string& first14) {
  int sum = 0;
  for (std::size_t i = 0; i < first14.size(); ++i) {
    int d = first14[i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::vector<CSimTerminal> MakeTerminals(const TerminalDefaults& defaults) {
  // mt19937_64 is fully specified by the standard, so a seed gives the same
  // identities on every host.
  std::mt19937_64 rng(defaults.seed);
  // Only the low 24 bits feed the MAC; the draw order (MAC, serial, IMEI) fixes which values a
  // seed yields.
  const std::uint32_t macBase = static_cast<std::uint32_t>(rng()) & 0xFFFFFF;
  const std::uint64_t serialBase = rng();
  const std::uint32_t imeiBase = static_cast<std::uint32_t>(rng() % 1000000);

  std::vector<CSimTerminal> terminals(static_cast<std::size_t>(defaults.count));
  for (int i = 0; i < defaults.count; ++i) {
    CSimTerminal& t = terminals[static_cast<std::size_t>(i)];
    t.index = i;
    // Wraps within 24 bits: with macBase 0xFFFFFF, terminal 1 gets 00:11:22:00:00:00.
    const std::uint32_t low = (macBase + static_cast<std::uint32_t>(i)) & 0xFFFFFF;
    t.mac = {0x00, 0x11, 0x22, static_cast<std::uint8_t>(low >> 16),
             static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)};
    t.defaultAddress = defaults.baseAddress;
    t.address = defaults.distinct ? defaults.baseAddress + static_cast<std::uint32_t>(i)
                                  : defaults.baseAddress;
    t.routerVersion = defaults.routerVersion;
    t.wirelessVersion = defaults.wirelessVersion;
    t.newRouterVersion = defaults.newRouterVersion;
    t.newWirelessVersion = defaults.newWirelessVersion;
    const std::uint64_t serial = serialBase + static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
    char text[64];
    // The index is part of each serial, so serials never repeat within a run.
    std::snprintf(text, sizeof text, "M%03X%012llX", static_cast<unsigned>(i & 0xFFF),
                  static_cast<unsigned long long>(serial & 0xFFFFFFFFFFFFull));
    // M, three hex digits of the index and the low 48 bits of serial as 12 hex digits: 16
    // characters.
    t.mobileSn = text;
    // At most six prefix characters, three hex digits of the index and 28 bits of serial as seven
    // hex digits: 16 characters when the prefix has six.
    std::snprintf(text, sizeof text, "%.6s%03X%07llX", defaults.boardPrefix.c_str(),
                  static_cast<unsigned>(i & 0xFFF),
                  static_cast<unsigned long long>((serial >> 20) & 0xFFFFFFFull));
    t.boardSn = text;
    // Up to eight TAC characters and six decimal digits of (imeiBase + i) modulo 1000000 form the
    // digits the check digit is computed over.
    std::snprintf(text, sizeof text, "%.8s%06u", defaults.tac.c_str(),
                  static_cast<unsigned>((imeiBase + static_cast<std::uint32_t>(i)) % 1000000));
    t.imei = std::string(text) + ImeiCheckDigit(text);
    t.simState = defaults.simState;
    t.shell.zelType = defaults.zelType;
    // The factory table starts as if already committed, so "factory get" shows the generated
    // identity before any factory command.
    t.shell.factory = {{"serno", t.mobileSn},
                       {"boardno", t.boardSn},
                       {"il0macaddr", ColonMac(t.mac)},
                       {"et0macaddr", ColonMac(t.mac)},
                       {"imei", t.imei}};
  }
  return terminals;
}

// Fields are applied in the object's order and the first bad one stops with a message, so on false
// the terminal may be partly updated.
bool ApplyTerminalOverride(CSimTerminal& t, const nlohmann::json& fields, std::string& error) {
  if (!fields.is_object()) {
    error = "a terminal entry must be an object";
    return false;
  }
  for (const auto& [key, value] : fields.items()) {
    if (key == "index") continue;
    if (key == "zel_type") {
      // is_number_integer is tested before get<int>, so a float or a string never reaches the
      // range check.
      if (!value.is_number_integer() || value.get<int>() < 0 || value.get<int>() > 255) {
        error = "zel_type must be a whole number 0..255";
        return false;
      }
      t.shell.zelType = value.get<int>();
      continue;
    }
    if (key == "sim_state") {
      if (!value.is_number_integer() || value.get<int>() < 0 || value.get<int>() > 2) {
        error = "sim_state must be 0, 1 or 2";
        return false;
      }
      t.simState = value.get<int>();
      continue;
    }
    // Every remaining field must be text; a non-string value fails here even under an unknown key.
    if (!value.is_string()) {
      error = "\"" + key + "\" must be a string";
      return false;
    }
    const std::string text = value.get<std::string>();
    if (key == "mac") {
      if (!ParseMac(text, t.mac)) {
        error = "bad MAC \"" + text + "\"";
        return false;
      }
    } else if (key == "address") {
      if (!ParseIpv4Host(text, t.address)) {
        error = "bad address \"" + text + "\"";
        return false;
      }
    } else if (key == "router_version") {
      t.routerVersion = text;
    } else if (key == "wireless_version") {
      t.wirelessVersion = text;
    } else if (key == "new_router_version") {
      t.newRouterVersion = text;
    } else if (key == "new_wireless_version") {
      t.newWirelessVersion = text;
    } else if (key == "mobile_sn" || key == "board_sn") {
      if (text.size() > 64 || !AllAlnum(text)) {
        error = key + " must be letters and digits";
        return false;
      }
      (key == "mobile_sn" ? t.mobileSn : t.boardSn) = text;
    } else if (key == "imei") {
      // Up to 20 digits, an empty string, or the fixed all-F text are accepted; no check digit is
      // verified.
      if (text.size() > 20 || !(AllDigits(text) || text == "FFFFFFFFFFFFFFF")) {
        error = "imei must be digits";
        return false;
      }
      t.imei = text;
    } else if (key == "mode") {
      // Set directly rather than through SetMode, so modeGeneration is not bumped; kRebooting
      // cannot be chosen here.
      if (text == "normal") t.mode = WirelessMode::kNormal;
      else if (text == "downloader") t.mode = WirelessMode::kDownloader;
      else {
        error = "mode must be \"normal\" or \"downloader\"";
        return false;
      }
    } else {
      error = "unknown terminal field \"" + key + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace zel::termsim
