/*
 * Reads the margin and the strip flag from the environment through the dos layer, and turns a
 * prefix parameter into spaces. A margin that does not read or is out of range silently becomes
 * the default, whereas a bad prefix number comes back as false for the caller to handle. Numbers
 * keep only their low byte before the range test.
 */
#include "driver/settings.h"

#include "dos/services.h"
#include "reformat/settings.h"
#include "text/read_whole_number.h"

namespace listhop::driver {

namespace {

std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

}  // namespace

bool NoStripFromEnvironment() { return dos::LookupEnv("nostrip").view() == "true"; }

std::uint8_t ReadMargin() {
  text::WholeNumber number = text::ReadWholeNumber(dos::LookupEnv("margin").view());
  if (!number.ok()) return reformat::kDefaultMargin;
  std::uint8_t margin = LowByte(number.value);
  return margin >= reformat::kLeastMargin && margin <= reformat::kMostMargin ? margin : reformat::kDefaultMargin;
}

bool ParsePipeNumber(std::string_view text, text::Line& spaces) {
  text::WholeNumber number = text::ReadWholeNumber(text);
  if (!number.ok()) return false;
  std::uint8_t count = LowByte(number.value);
  if (count < 1 || count > reformat::kMostPipeSpaces) return false;
  spaces.Clear();
  for (std::uint8_t i = 0; i < count; ++i) spaces.Append(' ');
  return true;
}

bool ParsePipes(std::string_view parameter, text::Line& prePipe, text::Line& postPipe, std::uint8_t& length) {
  text::BoundedString<5> cut(parameter);
  std::size_t colon = cut.Pos(":");
  // Position 0 means no colon; then `postPipe` keeps its earlier contents, which still count in
  // `length`.
  if (colon <= 1) {
    if (!ParsePipeNumber(cut.view(), prePipe)) return false;
  } else {
    if (!ParsePipeNumber(cut.view().substr(0, colon - 1), prePipe)) return false;
    if (!ParsePipeNumber(cut.view().substr(colon), postPipe)) return false;
  }
  length = static_cast<std::uint8_t>(prePipe.size() + 1 + postPipe.size());
  return true;
}

}  // namespace listhop::driver
