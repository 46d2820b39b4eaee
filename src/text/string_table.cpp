/*
 * Maps integer identifiers to operator texts. A constexpr array of id/text pairs is the single
 * source, and a compile-time check rejects any identifier that appears twice. A std::map built
 * lazily from the array serves lookups. LoadText and HasText both go through Table(), so whichever
 * is called first builds the map, and it is reused afterwards. StringTableIds reads the array
 * directly and never touches the map. An unknown identifier yields a shared empty string rather
 * than an error.
 */
#include "text/string_table.h"

#include <map>

#include "text/text_ids.h"

namespace zel {
namespace {

// One table row. The text is stored exactly as written, since LoadText does no formatting; a text
// with %d conversions must be filled in by its caller.
struct Entry {
  // Must be unique across kEntries. IdsUnique compares every pair, and the build fails on a
  // repeat.
  int id;
  // Must point to a terminated string, because Table() copies it into a std::string.
  const char* text;
};

// Grouped by the code that shows the text. Identifiers 144, 146, 150, 155 and
// 156 also name BINARY/STRING/CHM resources; those are separate resource types
// (see platform/resources.h) and have nothing to do with the texts below.
constexpr Entry kEntries[] = {
    // Start-up: the platform check failed (filled with the granted major.minor).
    {TEXT_SOCKET_VERSION_ERROR, "The version of the WinSock error!\n\nExpected: 2.2. Actual: %d.%d\n"},

    // Base upgrade window: closing and help.
    {TEXT_NO_HELP_FILE, "No help file"},
    {TEXT_UPGRADE_IN_PROCESS, "The upgrade is in process. Please wait!"},
    {TEXT_ARE_YOU_SURE, "Are you sure?"},

    // One-click window: column captions, buttons and the version check.
    {TEXT_NO_ROUTER_DETECTED, "No router is detected"},
    {TEXT_UPGRADE_BUTTON, "&Upgrade"},
    {TEXT_COLUMN_TYPE, "Type"},
    {TEXT_COLUMN_CURRENT_VERSION, "Current Version"},
    {TEXT_COLUMN_UPGRADE_VERSION, "Upgrade Version"},
    {TEXT_COLUMN_STATUS, "Status"},
    {TEXT_COLUMN_PERCENT, "%"},
    {TEXT_VERSION_MISMATCH, "Version does not match"},
    {TEXT_WAITING_FOR_UPGRADE, "Waiting for the upgrade"},
    {TEXT_CHECK_BUTTON, "&Check"},
    {TEXT_NOT_FOUND, "Not found"},

    // Multi-position window: column captions, buttons and the discovered rows.
    {TEXT_START_DOWNLOAD_BUTTON, "Start Download"},
    {TEXT_COLUMN_MAC, "MAC Address"},
    {TEXT_COLUMN_IP, "IP Address"},
    {TEXT_GET_MAC_IP_BUTTON, "Get MAC && IP"},
    {TEXT_READY, "Ready"},
    {TEXT_COLUMN_MOBILE_SN, "Mobile SN"},
    {TEXT_COLUMN_NUM, "NUM"},

    // Settings window: checking a chosen package file.
    {TEXT_BAD_PACKAGE_FILE, "Failed to check bin file!"},
    {TEXT_PACKAGE_TYPE_MISMATCH, "Unmatch type"},

    // Package discovery in the program's directory.
    {TEXT_SCAN_DUPLICATE_KIND, "Two or more .bin files with the same type exist"},
    {TEXT_SCAN_NO_PACKAGE, "No valid .bin file is found in the current directory"},

    // Module type names of the list rows and the "Downloading the " status.
    {TEXT_ROUTER_TYPE_NAME, "Firmware of router module"},
    {TEXT_WIRELESS_TYPE_NAME, "Firmware of wireless module"},

    // Status texts of the upgrade steps (running, black).
    {TEXT_REBOOT_WIRELESS, "Reboot wireless module"},
    {TEXT_SWITCHING_TO_DOWNLOAD_MODE, "Switching to the downloading mode"},
    {TEXT_BACKING_UP_NV, "Backing up the NV"},
    {TEXT_ERASING_NVRAM, "Erasing the NVRAM of the router module"},
    {TEXT_WAITING_ROUTER_UPGRADE, "Waiting for the upgrade of the router module"},
    {TEXT_DOWNLOADING_THE, "Downloading the "},
    {TEXT_CREATE_TCP_CONNECTION, "Create TCP connection"},
    {TEXT_RESTORE_IP, "Restore IP ..."},

    // Results of the upgrade sequence and its router/wireless steps; 103 is success.
    {RESULT_SUCCESS, "Download successfully"},
    {RESULT_RESTORE_IP_FAILED, "Failed to restore IP"},
    {RESULT_CONNECT_FAILED, "Creating the TCP connection failed"},
    {RESULT_BEGIN_PACKET_FAILED, "Failed to send the command of starting the upgrade"},
    {RESULT_ROUTER_TRANSFER_FAILED, "Failed to transmit upgrading data of router module"},
    {RESULT_ROUTER_RESULT_FAILED, "Upgrading result of the router module is fail"},
    {RESULT_ROUTER_RESULT_TIMEOUT, "Returning the upgrading result of the router module timed out"},
    {RESULT_NV_BACKUP_FAILED, "Backing up the NV file failed"},
    {RESULT_DOWNLOAD_FAILED, "Download failed"},
    {RESULT_REBOOT_FAILED, "Restarting the wireless module failed"},
    {RESULT_NVRAM_ERASE_FAILED, "Erasing the NVRAM of the router module failed"},
    {RESULT_SWITCH_DLOADER_FAILED, "Switching to dloader mode failed"},
    {RESULT_CHECK_DLOADER_FAILED, "Check dloader mode failed"},

    // Production run: factory link, address renegotiation, test-result upload.
    {RESULT_QARN_CONNECT_FAILED, "Failed to connect QARN"},
    {RESULT_RENEGOTIATE_IP_FAILED, "Failed to renegotiate IP"},
    {RESULT_TEST_RESULT_UPLOAD_FAILED, "Failed to upload test result to QARN"},

    // Personalisation: unit checks, identity writing and the final board step.
    {RESULT_TELNET_LOGIN_FAILED, "Failed to login Telnet"},
    {RESULT_AUTO_LINK_FAILED, "Failed to auto link"},
    {RESULT_CUSTOMIZED_INFO_FAILED, "Failed to get customized info"},
    {RESULT_BOARD_IMEI_FAILED, "Failed to get IMEI from board"},
    {RESULT_WRITE_IMEI_FAILED, "Failed to write IMEI"},
    {RESULT_WORKSTATE_FAILED, "Failed to validate workstate"},
    {RESULT_QARN_IMEI_FAILED, "Failed to get IMEI from QARN"},
    {RESULT_QARN_MAC_FAILED, "Failed to get MAC from QARN"},
    {RESULT_BOARD_MOBILE_SN_FAILED, "Failed to get mobile sn from board"},
    {RESULT_BOARD_SN_FAILED, "Failed to get board sn from board"},
    {RESULT_BOARD_SN_PREFIX_WRONG, "First six numbers of board sn is incorrect"},
    {RESULT_LINK_PHYNO_FAILED, "Failed to link phyno to QARN"},
    {RESULT_FACTORY_RESTORE_FAILED, "Failed to restore factory parameters"},
    {RESULT_CLEAR_LOCKS_FAILED, "Failed to clear simlock and pinlock"},
    {RESULT_BARCODE_ALL_F, "BarCode error!it cannot be equal to F characters!"},
    {RESULT_PRINT_WORKSTATE_FAILED, "Failed to validate print workstate"},
    {RESULT_QARN_PHYTYPE_FAILED, "Failed to get phytype from QARN"},
    {RESULT_PHYTYPE_NOT_IMEI, "Phytype is not IMEI"},
    {RESULT_PHY_VALID_FAILED, "Failed to check phy valid"},
    {RESULT_IMEI_PREFIX_WRONG, "IMEI prefix error!"},
    {RESULT_QUERY_IMEI_FAILED, "Failed to query IMEI"},
    {RESULT_IMEI_ENCRYPT_FAILED, "Failed to calculate imei encrypt"},
    {RESULT_IMEI_REWRITE_ENABLE_FAILED, "Failed to enable imei rewrite"},
    {RESULT_REWRITE_IMEI_FAILED, "Failed to rewrite IMEI"},
    {RESULT_IMEI_READ_BACK_DIFFERS, "IMEI Read out is unequal to the one written in"},
    {RESULT_MAC_LENGTH_WRONG, "MAC length error!"},
    {RESULT_UNKNOWN_ZEL_TYPE, "Unknown ZEL type"},
    {RESULT_SIM_CARD_PRESENT, "A SIM card is still in DUT, please take it out!"},
    {RESULT_BOOT_FROM_SLAVE_FAILED, "Set boot from slavess fail"},

    // Customisation script and customised-value uploads.
    {RESULT_CUSTOMIZED_UPLOAD_FAILED, "Failed to upload customized info"},
    {RESULT_TELNET_SCRIPT_WRITE_FAILED, "Failed to write telnet script"},
    {RESULT_TELNET_SCRIPT_VERSION_WRONG, "Telnet script version is wrong, please check!"},
    {RESULT_TELNET_NO_RESPONSE, "Failed to get response from telnet cmd"},
    {RESULT_TELNET_SCRIPT_COMMAND_FAILED, "Failed to get telnet cmd from script file"},
    {RESULT_EXPRESSION_DATA_FAILED, "Failed to get data from expression"},

    // Network, PIN and cell locks.
    {RESULT_WRITE_SIMLOCK_FAILED, "Failed to write simlock"},
    {RESULT_WRITE_PINLOCK_FAILED, "Failed to write pinlock"},
    {RESULT_NO_PLMN_LIST_FILE, "No PLMN list File"},
    {RESULT_PLMN_LIST_READ_FAILED, "Failed to get plmn list from file!"},
    {RESULT_PLMN_LIST_NOT_NEEDED, "No need of plmn list file!"},
    {RESULT_SIMLOCK_INFO_INCOMPLETE, "Simlock info is uncompleted!"},
    {RESULT_CELL_LOCK_READ_FAILED, "Failed to get cell lock info from file!"},
    {RESULT_NO_CELL_LOCK_FILE, "No cell lock file when cell lock is customized!"},
    {RESULT_WRITE_CELL_LOCK_FAILED, "Failed to write cell lock!"},
    {RESULT_CELL_LOCK_FILE_NOT_NEEDED, "No need of cell lock file when cell lock info is not customized!"},

    // Emergency-number list.
    {RESULT_WRITE_EMERGENCY_FAILED, "Write Emergency number fail"},
    {RESULT_EMERGENCY_VERSION_INVALID, "The version of emergency file is invalid"},
    {RESULT_GET_EMERGENCY_FAILED, "Get Emergency number fail"},
    {RESULT_CHECK_EMERGENCY_FAILED, "Check Emergency number fail"},

    // This build's own texts (above the range the operator texts use).
    {RESULT_PRODUCTION_UNAVAILABLE, "Production mode (DO_LT = 1) is not available in this version; set DO_LT to 0"},
    {TEXT_ARP_FLUSH_FAILED, "Create child process of arp.exe fail"},
};

// Compares each pair once, i against every later j, so n entries cost n(n-1)/2 comparisons, for
// example 6 for 4 entries. It is evaluated only in the static_assert, so the cost is paid at
// compile time.
constexpr bool IdsUnique() {
  // Derived from the array, so adding or removing a row needs no other change.
  constexpr auto n = sizeof(kEntries) / sizeof(kEntries[0]);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (kEntries[i].id == kEntries[j].id) return false;
  return true;
}
// Without this, a repeated identifier would go unnoticed: std::map::emplace keeps the first text
// and drops the later one, so LoadText would silently return the earlier text.
static_assert(IdsUnique(), "string table identifiers must be unique");

// Built on first use from kEntries and never changed afterwards. Initialisation of a
// function-local static runs once, even when several threads make the first call at the same time.
const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    for (const Entry& e : kEntries) t.emplace(e.id, e.text);
    return t;
  }();
  return table;
}

}  // namespace

// Returns a reference, never a copy: either into the map, which lives until program exit, or to
// the static empty string. Use HasText to tell a missing identifier from a present one.
const std::string& LoadText(int id) {
  // Static, so the reference returned for a missing identifier stays valid after the call; a local
  // string would leave it dangling.
  static const std::string empty;
  const auto& table = Table();
  auto it = table.find(id);
  return it == table.end() ? empty : it->second;
}

// std::map holds each key at most once, so count is 0 or 1. As with LoadText, the first call
// builds the map.
bool HasText(int id) { return Table().count(id) != 0; }

// Reads kEntries directly, so the order is declaration order and the map is not built. The
// static_assert already rules out duplicates at build time.
std::vector<int> StringTableIds() {
  std::vector<int> ids;
  // Reserves the exact row count, so push_back never reallocates.
  ids.reserve(sizeof(kEntries) / sizeof(kEntries[0]));
  for (const Entry& e : kEntries) ids.push_back(e.id);
  return ids;
}

}  // namespace zel
