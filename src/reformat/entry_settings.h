// The settings that shape a rewritten entry. Read once at start, then fixed.
#pragma once

#include <cstdint>

#include "text/bounded_string.h"

namespace listhop::reformat {

// The right margin: MARGIN outside these bounds means the default.
constexpr std::uint8_t kDefaultMargin = 78;
constexpr std::uint8_t kLeastMargin = 47;
constexpr std::uint8_t kMostMargin = 125;
// Spaces on either side of the continuation prefix's "|", at most.
constexpr std::uint8_t kMostPipeSpaces = 78;
// The room left for text behind the continuation prefix, at least.
constexpr int kLeastTextWidth = 44;

struct Settings {
  bool NoStrip = false;                       // keep the board's info lines
  std::uint8_t RightMargin = kDefaultMargin;  // kLeastMargin to kMostMargin
  text::Line PrePipe{" "};                    // 1 to kMostPipeSpaces spaces before the "|"
  text::Line PostPipe{" "};                   // and after it
};

}  // namespace listhop::reformat
