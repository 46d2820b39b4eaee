#pragma once
// The program's string table: operator texts by identifier (text_ids.h names
// every identifier; results and texts convert to the int taken here).
#include <string>
#include <vector>

#include "text/text_ids.h"

namespace zel {

// The text of identifier `id`; empty when the table has no such entry.
const std::string& LoadText(int id);
bool HasText(int id);

// Every identifier of the table, in declaration order (duplicates would show here).
std::vector<int> StringTableIds();

}  // namespace zel
