#include "reformat/append_continuation.h"

#include "reformat/clean_description.h"

namespace listhop::reformat {

namespace {

constexpr std::size_t kMarkerColumn = 34;

// The first occurrence of a marker begins exactly in column 34. Most lines
// hold no marker there, so that is tested first (its first character, then
// the whole marker), and only then the search for an earlier occurrence.
bool IsInfoLine(const text::Line& line) {
  if (line.size() <= 40) return false;
  std::string_view atColumn = line.view().substr(kMarkerColumn - 1);
  for (std::string_view marker : InfoLineMarkers) {
    bool atMarkerColumn = atColumn[0] == marker[0] && atColumn.starts_with(marker);
    if (atMarkerColumn && line.Pos(marker) == kMarkerColumn) return true;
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

void AppendContinuation(const text::Line& line, text::Line& pending, bool noStrip) {
  std::string_view kept = line.view();
  if (!noStrip && IsInfoLine(line)) kept = kept.substr(0, kMarkerColumn - 1);
  text::Line cleaned = CleanDescription(kept);
  if (cleaned.empty()) return;
  if (NeedsSeparator(pending)) pending.Append(' ');
  pending.Append(cleaned.view());
}

}  // namespace listhop::reformat
