// Names as they are shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace listhop::text {

// `text` with every byte 0 to 31 and 127 shown as "?", so that a name that
// holds escape sequences or line ends cannot work on the terminal. Other
// bytes are kept.
std::string Printable(std::string_view text);

}  // namespace listhop::text
