/*
 * Turns the environment and the second parameter into settings, and words the warnings and
 * refusals for values it cannot take. Each number goes the same way: ReadWholeNumber, then
 * LowByte, then a range test, so 334 counts as 78. The message functions repeat that reading
 * instead of being handed its result, so a rule changed in a reader must be changed in its message
 * function too.
 */
#include "driver/read_settings.h"

#include "platform/services.h"
#include "reformat/entry_settings.h"
#include "text/read_whole_number.h"

namespace listhop::driver {

namespace {

// Going through unsigned makes a negative value wrap: 300 gives 44, and -178 gives 78.
std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

// How `text` was read, when its value `read` is not what it shows: "read
// as 79", or "read as 44, modulo 256" when `value` was reduced. Empty when
// the text shows the value.
std::string HowRead(std::string_view text, std::int32_t value, int read) {
  if (value != read) return "read as " + std::to_string(read) + ", modulo 256";
  if (std::to_string(read) != text) return "read as " + std::to_string(read);
  return {};
}

// Values of NOSTRIP that plainly mean no: they get what they ask for.
bool MeansNo(std::string_view value) {
  std::string lower;
  for (char c : value) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "false" || lower == "no" || lower == "off" || lower == "0";
}

}  // namespace

bool NoStripFromEnvironment() { return platform::LookupEnv("nostrip").view() == "true"; }

std::string NoStripWarning() {
  const std::string set(platform::LookupEnv("nostrip").view());
  if (set.empty() || set == "true" || MeansNo(set)) return {};
  return "listhop: NOSTRIP '" + set + "' is not exactly 'true'; the info lines are stripped";
}

std::uint8_t ReadMargin() {
  text::WholeNumber number = text::ReadWholeNumber(platform::LookupEnv("margin").view());
  if (!number.ok()) return reformat::kDefaultMargin;
  std::uint8_t margin = LowByte(number.value);
  // The range is tested after the reduction: MARGIN=356 becomes 100 and is used, while 300 becomes
  // 44, below the least margin, and gives the default.
  return margin >= reformat::kLeastMargin && margin <= reformat::kMostMargin ? margin : reformat::kDefaultMargin;
}

std::string UnusableMarginWarning() {
  const std::string set(platform::LookupEnv("margin").view());
  if (set.empty()) return {};
  const text::WholeNumber number = text::ReadWholeNumber(set);
  const std::string used = "; the default margin " + std::to_string(reformat::kDefaultMargin) + " is used";
  if (!number.ok()) return "listhop: MARGIN '" + set + "' is not a whole number" + used;
  const int margin = LowByte(number.value);
  // Must accept just what ReadMargin accepts; otherwise a margin in use would be reported as
  // replaced, or a replaced one would pass in silence.
  if (margin >= reformat::kLeastMargin && margin <= reformat::kMostMargin) return {};
  std::string read = "listhop: MARGIN '" + set + "'";
  const std::string how = HowRead(set, number.value, margin);
  if (!how.empty()) read += " (" + how + ")";
  return read + " is outside " + std::to_string(reformat::kLeastMargin) + " to " +
         std::to_string(reformat::kMostMargin) + used;
}

bool ParsePipeNumber(std::string_view text, text::Line& spaces) {
  text::WholeNumber number = text::ReadWholeNumber(text);
  if (!number.ok()) return false;
  std::uint8_t count = LowByte(number.value);
  // 256 reduces to 0 and is refused, but 257 reduces to 1 and passes. `spaces` is cleared only
  // after this test, so a refused number leaves it as it was.
  if (count < 1 || count > reformat::kMostPipeSpaces) return false;
  spaces.Clear();
  for (std::uint8_t i = 0; i < count; ++i) spaces.Append(' ');
  return true;
}

bool ParsePipes(std::string_view parameter, text::Line& prePipe, text::Line& postPipe, std::uint8_t& length) {
  text::BoundedString<5> cut(parameter);
  std::size_t colon = cut.Pos(":");
  // `Pos` counts from 1, with 0 for no colon. Without one the whole text is the prepipe number and
  // `postPipe` keeps what the caller put there. A leading colon takes the same branch, so the
  // colon goes to the number reader too.
  if (colon <= 1) {
    if (!ParsePipeNumber(cut.view(), prePipe)) return false;
  } else {
    // For "31:1" the colon is at 3: the first two characters give 31, and the text from offset 3
    // gives 1. If the second number fails, `prePipe` has already been changed.
    if (!ParsePipeNumber(cut.view().substr(0, colon - 1), prePipe)) return false;
    if (!ParsePipeNumber(cut.view().substr(colon), postPipe)) return false;
  }
  // 31:1 gives 31 + 1 + 1 = 33, the middle 1 being the "|". Even 78:78 gives 157, which fits the
  // byte.
  length = static_cast<std::uint8_t>(prePipe.size() + 1 + postPipe.size());
  return true;
}

namespace {

// What is wrong with one prefix number, `what` naming its place; empty when
// it is good.
std::string PipeNumberProblem(std::string_view text, std::string_view what) {
  std::string quoted = "'";
  quoted.append(text).append("'");
  std::string place;
  if (!what.empty()) place.append(" ").append(what);
  if (text.empty()) return "nothing" + place;
  text::WholeNumber number = text::ReadWholeNumber(text);
  if (!number.ok()) return quoted + place + " is not a number";
  const int count = LowByte(number.value);
  if (count >= 1 && count <= reformat::kMostPipeSpaces) return {};
  std::string read = quoted;
  const std::string how = HowRead(text, number.value, count);
  if (!how.empty()) read += " (" + how + ")";
  return read + " is outside 1 to " + std::to_string(reformat::kMostPipeSpaces);
}

// How a prefix that ParsePipes took was read, when that is not plain from
// its text: the characters cut off, and each number not read as it shows
// ("'12345' read as 57, modulo 256"); each part ends in "; ".
std::string PrefixReading(std::string_view parameter) {
  text::BoundedString<5> cut(parameter);
  std::string_view kept = cut.view();
  std::string reading;
  if (kept.size() < parameter.size()) reading.append("its first five characters '").append(kept).append("' are read; ");
  const std::size_t colon = cut.Pos(":");
  std::string_view numbers[] = {colon == 0 ? kept : kept.substr(0, colon - 1),
                                colon == 0 ? std::string_view() : kept.substr(colon)};
  for (std::string_view number : numbers) {
    // Skips the missing second number of a prefix without a colon. `ok()` needs no test below,
    // because ParsePipes has accepted these numbers.
    if (number.empty()) continue;
    const text::WholeNumber read = text::ReadWholeNumber(number);
    const std::string how = HowRead(number, read.value, LowByte(read.value));
    if (how.empty()) continue;
    reading.append("'").append(number).append("' ").append(how).append("; ");
  }
  return reading;
}

}  // namespace

std::string BadPipesReason(std::string_view parameter) {
  text::BoundedString<5> cut(parameter);
  std::string_view kept = cut.view();
  std::string problem;
  std::size_t colon = cut.Pos(":");
  if (colon == 1) {
    problem = "nothing before the colon";
  } else if (colon == 0) {
    problem = PipeNumberProblem(kept, "");
  } else {
    problem = PipeNumberProblem(kept.substr(0, colon - 1), "before the colon");
    // The second number is looked at only when the first is good, the order in which ParsePipes
    // refuses them.
    if (problem.empty()) problem = PipeNumberProblem(kept.substr(colon), "after the colon");
  }
  std::string reason = "listhop: the second parameter '" + std::string(parameter) + "'";
  if (kept.empty()) return reason + " is empty";
  if (kept.size() < parameter.size()) {
    reason += " (its first five characters '" + std::string(kept) + "' are read)";
  } else if (colon == 0 && problem.ends_with(" is not a number")) {
    // The parameter is already quoted in `reason`, so going through `problem` would name 'abc'
    // twice.
    return reason + " is not a number";
  }
  return reason + ": " + problem;
}

std::string NarrowMarginReason(std::string_view parameter, std::uint8_t margin, std::uint8_t length) {
  const std::string set = std::string(platform::LookupEnv("margin").view());
  std::string marginText;
  if (set.empty()) {
    marginText = "the default margin " + std::to_string(margin);
  } else if (set == std::to_string(margin)) {
    marginText = "MARGIN " + set;
  } else if (text::ReadWholeNumber(set).ok() && LowByte(text::ReadWholeNumber(set).value) == margin) {
    // MARGIN=336 is in use as 80, so both are shown; one such as 300 reduces to 44, differs from
    // the margin in use and falls to the default below.
    marginText = "MARGIN '" + set + "' (" + std::to_string(margin) + ")";
  } else {
    // UnusableMarginWarning has said why MARGIN was not used.
    marginText = "the default margin " + std::to_string(margin);
  }
  // Can be negative: margin 78 with prefix 78:78 leaves 78 - 157 = -79.
  const int left = static_cast<int>(margin) - static_cast<int>(length);
  return "listhop: " + marginText + " and prefix " + std::string(parameter) + " (" + PrefixReading(parameter) +
         std::to_string(length) + " columns) leave " + std::to_string(left) + " columns; " +
         std::to_string(reformat::kLeastTextWidth) + " are needed";
}

}  // namespace listhop::driver
