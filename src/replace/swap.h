// One list replaced in place: the new list written to a work file beside
// it, given what the list carries, and swapped in under the list's name,
// which never stands empty. A list whose new text is its old text is left
// as it is, and nothing is made for it.
#pragma once

#include <string>

#include "platform/services.h"
#include "platform/text_file.h"
#include "reformat/entry_settings.h"
#include "replace/failure.h"

namespace listhop::replace {

// The buffers of a run, made once for all its lists.
struct Buffers {
  platform::TextFile list;
  platform::TextFile work;
  char compare[platform::kTextBufferSize];
};

enum class ListFate {
  kReplaced,
  kAlreadyNew,  // the list holds what the pass writes; nothing was written
  kLeftAlone,   // no list to rewrite
};

// Rewrites the list `name` of `dir`. The progress line has been begun; this
// ends it. Throws Failure or Stopped.
ListFate ReplaceList(const platform::Directory& dir, const std::string& name, Buffers& buffers,
                     const reformat::Settings& settings);

}  // namespace listhop::replace
