#include "replace/not_a_list.h"

namespace listhop::replace {

std::string WhyNotAList(const platform::TextFile& input) {
  if (input.holdsNul) return "holds NUL bytes: not a text list";
  if (!input.fileEntry) return "has no file entry: not a list";
  // Lists are read as code page 437, in which a multi-byte sequence is
  // two or more characters of their own.
  if (text::IsUtf8WithMultiByte(input.utf8)) {
    return "is UTF-8 text: its descriptions would be damaged, as listhop reads code page 437";
  }
  return {};
}

}  // namespace listhop::replace
