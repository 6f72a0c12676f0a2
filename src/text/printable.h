// Names as they are shown to the user.
#pragma once

#include <string>
#include <string_view>

namespace listhop::text {

// `text` with every byte 0 to 31 and 127 shown as "?", and so every C1
// control (U+0080 to U+009F, or a lone byte of that range), line or
// paragraph separator and format character (U+202E, the right-to-left
// override, among them), so that a name that holds escape sequences, line
// ends or marks that reorder what follows cannot work on the terminal or
// show as another name. Other bytes are kept.
std::string Printable(std::string_view text);

}  // namespace listhop::text
