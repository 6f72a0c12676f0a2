#include "reformat/append_continuation.h"

#include "reformat/clean_description.h"

namespace listhop::reformat {

namespace {

constexpr std::size_t kMarkerColumn = 34;
// Shorter lines are never info lines, whatever they hold.
constexpr std::size_t kShortestInfoLine = 41;

// The first characters of the markers.
constexpr std::array<bool, 256> kMarkerStarts = [] {
  std::array<bool, 256> starts{};
  for (std::string_view marker : kInfoLineMarkers) starts[static_cast<unsigned char>(marker[0])] = true;
  return starts;
}();

// The first occurrence of a marker begins exactly in kMarkerColumn. Most lines
// hold no marker there, so that is tested first (its first character, then
// the whole marker), and only then the search for an earlier occurrence.
bool IsInfoLine(std::string_view line) {
  if (line.size() < kShortestInfoLine || !kMarkerStarts[static_cast<unsigned char>(line[kMarkerColumn - 1])])
    return false;
  std::string_view atColumn = line.substr(kMarkerColumn - 1);
  for (std::string_view marker : kInfoLineMarkers) {
    bool atMarkerColumn = atColumn[0] == marker[0] && atColumn.starts_with(marker);
    if (atMarkerColumn && line.find(marker) == kMarkerColumn - 1) return true;
  }
  return false;
}

bool NeedsSeparator(const text::Line& pending) {
  if (pending.empty()) return true;
  unsigned char last = pending.Last();
  if (last == ' ') return false;
  if (last == '-') return pending.size() >= 2 && pending.At(pending.size() - 1) == ' ';
  return true;
}

}  // namespace

void AppendContinuation(std::string_view line, text::Line& pending, bool noStrip) {
  if (!noStrip && IsInfoLine(line)) line = line.substr(0, kMarkerColumn - 1);
  AppendCleaned(line, pending, NeedsSeparator(pending));
}

}  // namespace listhop::reformat
