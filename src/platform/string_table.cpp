#include "platform/string_table.h"

#include <map>

namespace zel {
namespace {

struct Entry {
  int id;
  const char* text;
};

// Grouped by the code that shows the text. Identifiers 144, 146, 150, 155 and
// 156 also name BINARY/STRING/CHM resources; those are separate resource types
// (see resources.h) and have nothing to do with the texts below.
constexpr Entry kEntries[] = {
    // Start-up: the platform check failed (filled with the granted major.minor).
    {138, "The version of the WinSock error!\n\nExpected: 2.2. Actual: %d.%d\n"},

    // Base upgrade window: closing and help.
    {136, "No help file"},
    {140, "The upgrade is in process. Please wait!"},
    {156, "Are you sure?"},

    // One-click window: column captions, buttons and the version check.
    {137, "No router is detected"},
    {139, "&Upgrade"},
    {141, "Type"},
    {143, "Current Version"},
    {144, "Upgrade Version"},
    {145, "Status"},
    {146, "%"},
    {153, "Version does not match"},
    {155, "Waiting for the upgrade"},
    {157, "&Check"},
    {158, "Not found"},

    // Multi-position window: column captions, buttons and the discovered rows.
    {116, "Start Download"},
    {160, "MAC Address"},
    {161, "IP Address"},
    {162, "Get MAC && IP"},
    {167, "Ready"},
    {188, "Mobile SN"},
    {255, "NUM"},

    // Settings window: checking a chosen package file.
    {163, "Failed to check bin file!"},
    {164, "Unmatch type"},

    // Package discovery in the program's directory.
    {134, "Two or more .bin files with the same type exist"},
    {135, "No valid .bin file is found in the current directory"},

    // Module type names of the list rows and the "Downloading the " status.
    {147, "Firmware of router module"},
    {150, "Firmware of wireless module"},

    // Status texts of the upgrade steps (running, black).
    {102, "Reboot wireless module"},
    {106, "Switching to the downloading mode"},
    {107, "Backing up the NV"},
    {111, "Erasing the NVRAM of the router module"},
    {112, "Waiting for the upgrade of the router module"},
    {114, "Downloading the "},
    {168, "Create TCP connection"},
    {170, "Restore IP ..."},

    // Results of the upgrade sequence and its router/wireless steps; 103 is success.
    {103, "Download successfully"},
    {115, "Failed to restore IP"},
    {119, "Creating the TCP connection failed"},
    {120, "Failed to send the command of starting the upgrade"},
    {121, "Failed to transmit upgrading data of router module"},
    {122, "Upgrading result of the router module is fail"},
    {123, "Returning the upgrading result of the router module timed out"},
    {125, "Backing up the NV file failed"},
    {129, "Download failed"},
    {130, "Restarting the wireless module failed"},
    {133, "Erasing the NVRAM of the router module failed"},
    {250, "Switching to dloader mode failed"},
    {251, "Check dloader mode failed"},

    // Production run: factory link, address renegotiation, test-result upload.
    {172, "Failed to connect QARN"},
    {186, "Failed to renegotiate IP"},
    {189, "Failed to upload test result to QARN"},

    // Personalisation: unit checks, identity writing and the final board step.
    {171, "Failed to login Telnet"},
    {173, "Failed to auto link"},
    {174, "Failed to get customized info"},
    {175, "Failed to get IMEI from board"},
    {176, "Failed to write IMEI"},
    {180, "Failed to validate workstate"},
    {190, "Failed to get IMEI from QARN"},
    {191, "Failed to get MAC from QARN"},
    {192, "Failed to get mobile sn from board"},
    {193, "Failed to get board sn from board"},
    {194, "First six numbers of board sn is incorrect"},
    {195, "Failed to link phyno to QARN"},
    {196, "Failed to restore factory parameters"},
    {198, "Failed to clear simlock and pinlock"},
    {200, "BarCode error!it cannot be equal to F characters!"},
    {206, "Failed to validate print workstate"},
    {208, "Failed to get phytype from QARN"},
    {209, "Phytype is not IMEI"},
    {210, "Failed to check phy valid"},
    {211, "IMEI prefix error!"},
    {212, "Failed to query IMEI"},
    {213, "Failed to calculate imei encrypt"},
    {214, "Failed to enable imei rewrite"},
    {215, "Failed to rewrite IMEI"},
    {216, "IMEI Read out is unequal to the one written in"},
    {217, "MAC length error!"},
    {219, "Unknown ZEL type"},
    {235, "A SIM card is still in DUT, please take it out!"},
    {254, "Set boot from slavess fail"},

    // Customisation script and customised-value uploads.
    {182, "Failed to upload customized info"},
    {183, "Failed to write telnet script"},
    {202, "Telnet script version is wrong, please check!"},
    {218, "Failed to get response from telnet cmd"},
    {220, "Failed to get telnet cmd from script file"},
    {221, "Failed to get data from expression"},

    // Network, PIN and cell locks.
    {178, "Failed to write simlock"},
    {179, "Failed to write pinlock"},
    {222, "No PLMN list File"},
    {223, "Failed to get plmn list from file!"},
    {226, "No need of plmn list file!"},
    {227, "Simlock info is uncompleted!"},
    {231, "Failed to get cell lock info from file!"},
    {232, "No cell lock file when cell lock is customized!"},
    {233, "Failed to write cell lock!"},
    {236, "No need of cell lock file when cell lock info is not customized!"},

    // Emergency-number list.
    {256, "Write Emergency number fail"},
    {257, "The version of emergency file is invalid"},
    {258, "Get Emergency number fail"},
    {259, "Check Emergency number fail"},

    // This build's own texts (above the range the operator texts use).
    {1001, "Production mode (DO_LT = 1) is not available in this version; set DO_LT to 0"},
    {1002, "Create child process of arp.exe fail"},
};

constexpr bool IdsUnique() {
  constexpr auto n = sizeof(kEntries) / sizeof(kEntries[0]);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (kEntries[i].id == kEntries[j].id) return false;
  return true;
}
static_assert(IdsUnique(), "string table identifiers must be unique");

const std::map<int, std::string>& Table() {
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    for (const Entry& e : kEntries) t.emplace(e.id, e.text);
    return t;
  }();
  return table;
}

}  // namespace

const std::string& LoadText(int id) {
  static const std::string empty;
  const auto& table = Table();
  auto it = table.find(id);
  return it == table.end() ? empty : it->second;
}

bool HasText(int id) { return Table().count(id) != 0; }

std::vector<int> StringTableIds() {
  std::vector<int> ids;
  ids.reserve(sizeof(kEntries) / sizeof(kEntries[0]));
  for (const Entry& e : kEntries) ids.push_back(e.id);
  return ids;
}

}  // namespace zel
