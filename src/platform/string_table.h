#pragma once
// The program's string table: operator texts by identifier.
#include <string>

namespace zel {

// The text of identifier `id`; empty when the table has no such entry.
const std::string& LoadText(int id);
bool HasText(int id);

}  // namespace zel
