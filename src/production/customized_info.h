#pragma once
// The production settings record and its file "CustomizedInfo.ini", section "Setting".
#include <cstdint>
#include <string>

#include "production/config_ini.h"

namespace zel {

// Field names are the file's key names. A value type: each position task copies it.
struct CustomizedInfoSetting {
  std::int32_t DO_LT = 0;     // 1: production personalisation; the base window's record starts at 0
  std::int32_t ZEL_TYPE = 0;  // 0 eZEL, 1 eZEL_ATP, 2 eZEL_ATP_NEW (3 only by hand)
  std::string QARN_IP;
  std::string TELNET_LOGIN;
  std::string TELNET_PW;
  std::string TAC_CODE;
  std::string BOARD_SN;
  std::string TELNET_SCRIPT_PATH;
  std::string PLMN_LIST;
  std::string EMERGENCY_LIST;
  std::string EMERGENCY_VER;
  std::string BCM_SCRIPT_VER;
  std::string CELL_LOCK_PATH;
  std::string TIME_BETWEEN_LT_AND_ML;  // edited by hand only; empty: 60000 ms
  std::string GATEWAY_IP;

  bool operator==(const CustomizedInfoSetting&) const = default;
};

// ZEL_TYPE values: the terminal's variant, which selects the shell's prompts
// and commands. Any other value behaves as ZEL_TYPE_EZEL where a step does not
// say otherwise (3 is the one an edited file may hold).
inline constexpr int ZEL_TYPE_EZEL = 0;
inline constexpr int ZEL_TYPE_ATP = 1;
inline constexpr int ZEL_TYPE_ATP_NEW = 2;

inline constexpr const char* CUSTOMIZED_INFO_FILE = "CustomizedInfo.ini";
inline constexpr const char* CUSTOMIZED_INFO_SECTION = "Setting";

// The settings window's values for keys the file lacks.
inline constexpr int DEFAULT_DO_LT = 1;
inline constexpr int DEFAULT_ZEL_TYPE = 2;
inline constexpr const char* DEFAULT_TELNET_LOGIN = "admin";
inline constexpr const char* DEFAULT_TELNET_PW = "kovel";
inline constexpr const char* DEFAULT_TAC_CODE = "00000000";
// The gateway default is the router's default address of the network profile
// (DEFAULT_ROUTER_IP, normally 192.168.1.1).
std::string DefaultGatewayIp();
inline constexpr long DEFAULT_TIME_BETWEEN_LT_AND_ML = 60000;

// A record holding the settings window's defaults (strings without a default empty).
CustomizedInfoSetting SettingsWindowDefaults();

// $ZEL_CONFIG when set; else "CustomizedInfo.ini" beside the program when it
// exists there or that directory is writable; else in the configuration directory.
std::string CustomizedInfoPath();

// The base window's start-up read: Open(path), then the fifteen keys in record
// order. False (and nothing read) when Open fails; ini.LastError() tells why.
// Keys that are absent or empty leave their fields unchanged.
bool LoadCustomizedInfo(CConfigIni& ini, CustomizedInfoSetting& setting,
                        const std::string& path = CustomizedInfoPath());

// The settings window's read of the fourteen keys it shows, in its order, into
// `setting` (which should hold SettingsWindowDefaults()); the ini must be open.
void ReadSettingsWindowValues(CConfigIni& ini, CustomizedInfoSetting& setting);

// The settings window's OK: the fourteen keys (all but TIME_BETWEEN_LT_AND_ML)
// in its order; DO_LT is written as 1 for any non-zero value, else 0. Write
// failures are not reported (the window ignores them), but ini.LastError() is set.
void WriteCustomizedInfo(CConfigIni& ini, const CustomizedInfoSetting& setting);

// The wait before the renegotiation in ms: empty text 60000, else the atol rule
// (non-numeric: 0); a negative value counts as 0.
long TimeBetweenLtAndMl(const CustomizedInfoSetting& setting);

}  // namespace zel
