#include "reformat/wrap_once.h"

#include "reformat/text_line.h"

namespace listhop::reformat {

text::Line WrapOnce(dos::TextFile& output, const text::Line& text, const Settings& settings) {
  const std::size_t margin = settings.RightMargin;
  // The prefix starts the returned rest; it is built in place.
  text::Line rest = ContinuationPrefix(settings);
  const std::size_t lowest = rest.size() + 1;

  std::size_t breakAt = margin + 1;
  for (std::size_t pos = margin + 1; pos >= lowest; --pos) {
    if (text.At(pos) == ' ' || text.At(pos) == '-') {
      breakAt = pos;
      break;
    }
  }

  std::string_view all = text.view();
  std::string_view head = all.substr(0, breakAt - 1);
  std::string_view tail = all.substr(breakAt);
  char breakChar = all[breakAt - 1];

  if (breakChar == ' ') {
    WriteTextLine(output, head);
  } else if (breakAt > margin) {
    WriteTextLine(output, head);
    rest.Append(breakChar);
  } else {
    WriteTextLine(output, all.substr(0, breakAt));
  }
  rest.Append(tail);
  return rest;
}

}  // namespace listhop::reformat
