/*
 * Maps the production settings record to the ini file through one table of member pointers, so
 * every read and write goes through the same key-to-member mapping. The base window's load reads
 * all fifteen table entries in table order. The settings window reads and writes fourteen keys in
 * orders of its own, looking each key up in the table. The file also resolves where the settings
 * file lives and derives the wait time from its text field.
 */
#include "production/customized_info.h"

#include <cstdlib>
#include <string_view>

#include "platform/environment.h"
#include "platform/paths.h"
#include "transport/network_profile.h"

namespace zel {
namespace {

using Setting = CustomizedInfoSetting;

// One key of the file and the record field it fills: an int or a text.
struct Field {
  const char* key;
  // Exactly one of number and text is non-null in each kFields entry; ReadField and
  // WriteCustomizedInfo branch on number.
  std::int32_t Setting::*number;
  std::string Setting::*text;
};

constexpr Field kFields[] = {
    {"DO_LT", &Setting::DO_LT, nullptr},
    {"ZEL_TYPE", &Setting::ZEL_TYPE, nullptr},
    {"QARN_IP", nullptr, &Setting::QARN_IP},
    {"TELNET_LOGIN", nullptr, &Setting::TELNET_LOGIN},
    {"TELNET_PW", nullptr, &Setting::TELNET_PW},
    {"TAC_CODE", nullptr, &Setting::TAC_CODE},
    {"BOARD_SN", nullptr, &Setting::BOARD_SN},
    {"TELNET_SCRIPT_PATH", nullptr, &Setting::TELNET_SCRIPT_PATH},
    {"PLMN_LIST", nullptr, &Setting::PLMN_LIST},
    {"EMERGENCY_LIST", nullptr, &Setting::EMERGENCY_LIST},
    {"EMERGENCY_VER", nullptr, &Setting::EMERGENCY_VER},
    {"BCM_SCRIPT_VER", nullptr, &Setting::BCM_SCRIPT_VER},
    {"CELL_LOCK_PATH", nullptr, &Setting::CELL_LOCK_PATH},
    {"TIME_BETWEEN_LT_AND_ML", nullptr, &Setting::TIME_BETWEEN_LT_AND_ML},
    {"GATEWAY_IP", nullptr, &Setting::GATEWAY_IP},
};

// The base window reads every key in record order (kFields). The settings
// window reads and writes the fourteen keys it shows in orders of its own.
constexpr const char* kSettingsWindowReadOrder[] = {
    "ZEL_TYPE",       "QARN_IP",        "TELNET_PW",    "TAC_CODE",
    "BOARD_SN",       "TELNET_SCRIPT_PATH", "PLMN_LIST", "DO_LT",
    "BCM_SCRIPT_VER", "CELL_LOCK_PATH", "TELNET_LOGIN", "GATEWAY_IP",
    "EMERGENCY_LIST", "EMERGENCY_VER",
};
constexpr const char* kSettingsWindowWriteOrder[] = {
    "DO_LT",          "ZEL_TYPE",       "QARN_IP",      "TELNET_PW",
    "TAC_CODE",       "BOARD_SN",       "TELNET_SCRIPT_PATH", "PLMN_LIST",
    "BCM_SCRIPT_VER", "CELL_LOCK_PATH", "TELNET_LOGIN", "GATEWAY_IP",
    "EMERGENCY_LIST", "EMERGENCY_VER",
};

// Linear search over the fifteen entries; a key must match exactly, case included.
const Field& FieldOf(std::string_view key) {
  for (const Field& f : kFields)
    if (key == f.key) return f;
  std::abort();  // the order tables name only keys of kFields
}

const std::string kSection = CUSTOMIZED_INFO_SECTION;

void ReadField(CConfigIni& ini, Setting& s, const Field& f) {
  if (f.number != nullptr) {
    // Reads into a temporary seeded with the current value, so a failed GetInt leaves the field as
    // it was.
    int value = s.*f.number;
    if (ini.GetInt(kSection, f.key, value)) s.*f.number = value;
  } else {
    ini.GetString(kSection, f.key, s.*f.text);
  }
}

}  // namespace

std::string DefaultGatewayIp() { return FormatIpv4(GetNetworkProfile().defaultRouterIp); }

CustomizedInfoSetting SettingsWindowDefaults() {
  CustomizedInfoSetting s;
  s.DO_LT = DEFAULT_DO_LT;
  s.ZEL_TYPE = DEFAULT_ZEL_TYPE;
  s.TELNET_LOGIN = DEFAULT_TELNET_LOGIN;
  s.TELNET_PW = DEFAULT_TELNET_PW;
  s.TAC_CODE = DEFAULT_TAC_CODE;
  s.GATEWAY_IP = DefaultGatewayIp();
  return s;
}

std::string CustomizedInfoPath() {
  const std::string env = EnvironmentText("ZEL_CONFIG");
  if (!env.empty()) return env;
  const std::string programDir = ProgramDirectory();
  const std::string beside = programDir + CUSTOMIZED_INFO_FILE;
  // The program directory is joined to the file name with no separator added. A file already
  // present beside the program wins even when that directory is read-only.
  if (FileExists(beside) || IsDirectoryWritable(programDir)) return beside;
  return ConfigDirectory() + CUSTOMIZED_INFO_FILE;
}

bool LoadCustomizedInfo(CConfigIni& ini, CustomizedInfoSetting& s, const std::string& path) {
  if (!ini.Open(path)) return false;
  for (const Field& f : kFields) ReadField(ini, s, f);
  return true;
}

void ReadSettingsWindowValues(CConfigIni& ini, CustomizedInfoSetting& s) {
  for (const char* key : kSettingsWindowReadOrder) ReadField(ini, s, FieldOf(key));
}

void WriteCustomizedInfo(CConfigIni& ini, const CustomizedInfoSetting& s) {
  for (const char* key : kSettingsWindowWriteOrder) {
    const Field& f = FieldOf(key);
    if (f.number == &Setting::DO_LT) {
      ini.WriteInt(kSection, f.key, s.DO_LT != 0 ? 1 : 0);  // the check box: 1 or 0 only
    } else if (f.number != nullptr) {
      // ZEL_TYPE is the only other number field, and it goes out unchanged, even when it lies
      // outside 0..2.
      ini.WriteInt(kSection, f.key, s.*f.number);
    } else {
      ini.WriteString(kSection, f.key, s.*f.text);
    }
  }
}

long TimeBetweenLtAndMl(const CustomizedInfoSetting& s) {
  // An empty text gives 60000, "1500" gives 1500 and "-20" gives 0; non-numeric text follows
  // AtolRule.
  if (s.TIME_BETWEEN_LT_AND_ML.empty()) return DEFAULT_TIME_BETWEEN_LT_AND_ML;
  long ms = AtolRule(s.TIME_BETWEEN_LT_AND_ML);
  return ms < 0 ? 0 : ms;
}

}  // namespace zel
