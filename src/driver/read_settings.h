// Reads the settings from the environment and the second parameter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace listhop::driver {

// NOSTRIP holds exactly "true".
bool NoStripFromEnvironment();
// For a NOSTRIP that is set to anything but "true" and does not plainly
// mean no ("TRUE", "yes", "1"): that the info lines are stripped all the
// same, as a line for standard error. Empty otherwise.
std::string NoStripWarning();
// MARGIN read as a whole number, reduced modulo 256; 78 unless 47 to 125.
std::uint8_t ReadMargin();
// For a MARGIN that is set but that ReadMargin cannot use: the value, why,
// and the default margin used instead, as a line for standard error. Empty
// when MARGIN is unset, empty or usable.
std::string UnusableMarginWarning();
// One prefix number, reduced modulo 256, as that many spaces. False unless
// it reads and lies within 1 to 78.
bool ParsePipeNumber(std::string_view text, text::Line& spaces);
// The second parameter, cut to 5 characters, as prepipe[:postpipe]. Sets
// `length` to the length of the continuation prefix. False on a bad number;
// the prepipe number is read first.
bool ParsePipes(std::string_view parameter, text::Line& prePipe, text::Line& postPipe, std::uint8_t& length);

// For a second parameter that ParsePipes refuses: which number failed and
// why, as a line for standard error.
std::string BadPipesReason(std::string_view parameter);
// For a prefix of `length` columns too wide for `margin`: the values read
// and what they leave, as a line for standard error.
std::string NarrowMarginReason(std::string_view parameter, std::uint8_t margin, std::uint8_t length);

}  // namespace listhop::driver
