// The settings that shape a rewritten entry. Read once at start, then fixed.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

namespace listhop::reformat {

struct Settings {
  bool NoStrip = false;            // keep the board's info lines
  std::uint8_t RightMargin = 78;   // 47 to 125
  text::Line PrePipe{" "};         // 1 to 78 spaces before the "|"
  text::Line PostPipe{" "};        // 1 to 78 spaces after it
};

}  // namespace listhop::reformat
