#pragma once
// Bytes from a device or a file shown on one line of a trace, a log or a
// terminal: printable ASCII stays as it is, CR, LF and TAB become \r, \n and
// \t, a backslash and a double quote get a backslash, every other byte becomes
// \xHH. The line never breaks and no byte is hidden.
#include <string>
#include <string_view>

namespace zel {

std::string EscapeForPrinting(std::string_view bytes);
// The same inside double quotes: "text".
std::string QuoteForPrinting(std::string_view bytes);

}  // namespace zel
