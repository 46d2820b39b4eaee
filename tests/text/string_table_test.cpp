/*
 * Checks the text table that maps numeric ids to fixed texts. HasText tells whether an id is
 * known, and LoadText returns a reference to its text. StringTableIds lists every id, and each
 * listed id must have a non-empty text. Texts are compared byte for byte, and unknown ids all
 * share one empty string.
 */
#include "text/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zel {
namespace {

TEST(StringTable, TextsOfEachSubsystemAreExact) {
  struct Case {
    int id;
    const char* text;
  };
  // Each text must match verbatim: spelling, "&" markers, "%d" placeholders, newlines and the
  // trailing blank of 114 are all part of it.
  const Case cases[] = {
      {103, "Download successfully"},
      {115, "Failed to restore IP"},
      {119, "Creating the TCP connection failed"},
      {133, "Erasing the NVRAM of the router module failed"},
      {251, "Check dloader mode failed"},
      {134, "Two or more .bin files with the same type exist"},
      {135, "No valid .bin file is found in the current directory"},
      {147, "Firmware of router module"},
      {150, "Firmware of wireless module"},
      {153, "Version does not match"},
      {155, "Waiting for the upgrade"},
      {158, "Not found"},
      {157, "&Check"},
      {162, "Get MAC && IP"},
      {146, "%"},
      {255, "NUM"},
      {156, "Are you sure?"},
      {140, "The upgrade is in process. Please wait!"},
      {163, "Failed to check bin file!"},
      {164, "Unmatch type"},
      {114, "Downloading the "},  // trailing blank: the module name follows
      {170, "Restore IP ..."},
      {172, "Failed to connect QARN"},
      {186, "Failed to renegotiate IP"},
      {189, "Failed to upload test result to QARN"},
      {200, "BarCode error!it cannot be equal to F characters!"},
      {254, "Set boot from slavess fail"},
      {202, "Telnet script version is wrong, please check!"},
      {221, "Failed to get data from expression"},
      {236, "No need of cell lock file when cell lock info is not customized!"},
      {256, "Write Emergency number fail"},
      {259, "Check Emergency number fail"},
      {138, "The version of the WinSock error!\n\nExpected: 2.2. Actual: %d.%d\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_TRUE(HasText(c.id));
    EXPECT_EQ(LoadText(c.id), c.text);
  }
}

TEST(StringTable, UnknownIdsGiveOneStableEmptyText) {
  // Covers zero, a negative id, gaps between known ids such as 101 and 104, and ids far past the
  // table.
  for (int id : {0, -1, 101, 104, 999, 100000}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(HasText(id));
    EXPECT_TRUE(LoadText(id).empty());
  }
  // Two different unknown ids return the same object, so a caller may keep the reference.
  EXPECT_EQ(&LoadText(0), &LoadText(999));  // a reference to one static, never a dangling temporary
}

TEST(StringTable, IdentifiersAreUniqueAndAllHaveText) {
  // No id may appear twice in the list, and every listed id must load a non-empty text.
  const std::vector<int> ids = StringTableIds();
  const std::set<int> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  for (int id : ids) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(LoadText(id).empty());
  }
}

}  // namespace
}  // namespace zel
