#include "reformat/wrap_once.h"

#include <cstring>

#include "reformat/text_line.h"

namespace listhop::reformat {

void WrapOnce(dos::TextFile& output, text::Line& text, const Settings& settings) {
  const std::size_t margin = settings.RightMargin;
  const std::string_view prePipe = settings.PrePipe.view();
  const std::string_view postPipe = settings.PostPipe.view();
  // The continuation prefix, PrePipe "|" PostPipe, is written in place below.
  const std::size_t prefixSize = prePipe.size() + 1 + postPipe.size();
  const std::size_t lowest = prefixSize + 1;

  std::size_t breakAt = margin + 1;
  for (std::size_t pos = margin + 1; pos >= lowest; --pos) {
    if (text.At(pos) == ' ' || text.At(pos) == '-') {
      breakAt = pos;
      break;
    }
  }

  std::string_view all = text.view();
  char breakChar = all[breakAt - 1];
  // A space at the break is dropped; a hyphen ends the head, unless the
  // break is a hard cut, whose character starts the tail.
  bool breakStartsTail = breakChar != ' ' && breakAt > margin;
  WriteTextLine(output, all.substr(0, breakChar == '-' && !breakStartsTail ? breakAt : breakAt - 1));

  // The rest becomes prefix, break character if it starts the tail, tail;
  // the tail is moved into place first, as the prefix may overwrite it.
  std::string_view tail = all.substr(breakAt);
  std::size_t tailAt = prefixSize + (breakStartsTail ? 1 : 0);
  std::size_t tailSize = tail.size() < text::Line::kCapacity - tailAt ? tail.size() : text::Line::kCapacity - tailAt;
  std::memmove(text.chars + tailAt, tail.data(), tailSize);
  std::memcpy(text.chars, prePipe.data(), prePipe.size());
  text.chars[prePipe.size()] = '|';
  std::memcpy(text.chars + prePipe.size() + 1, postPipe.data(), postPipe.size());
  if (breakStartsTail) text.chars[prefixSize] = breakChar;
  text.length = static_cast<std::uint8_t>(tailAt + tailSize);
}

}  // namespace listhop::reformat
