// Text from outside (file and device names) as the program's messages and titles show it.
#pragma once

#include <string>

namespace terminal {

// `text` fit for a terminal: control characters (and bytes that are not UTF-8) as \n, \t,
// \xHH; the rest as it is.
std::string printable(const std::string& text);

} // namespace terminal
