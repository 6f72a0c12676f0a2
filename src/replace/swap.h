// One list replaced in place: the new list written to a work file beside
// it, given what the list carries, and swapped in under the list's name,
// which never stands empty. Everything it made is taken back unless the
// swap went through.
#pragma once

#include <string>

#include "dos/services.h"
#include "dos/text_file.h"
#include "reformat/settings.h"

namespace listhop::replace {

extern const std::string kDstName;  // the new list while it is written
extern const std::string kTmpName;  // the second name of the old list during the swap

// A failure that stops the run with code 7, after what the list's
// replacement made has been taken back; `line` says what failed. One where
// `inUse`, another program holding or writing the list, stops only that
// list, which stays as it is for the next run.
struct Failure {
  std::string line;
  bool inUse = false;
};
// A stop signal noted at a safe point: the run ends by it, after `line`
// on the console.
struct Stopped {
  std::string line;
};

enum class Outcome { kReplaced, kLeftAlone };

// Rewrites the list `name` of `dir` (whose full name the console shows as
// `listPath`) through the two text buffers. The progress line has been
// begun; this ends it. Throws Failure or Stopped.
Outcome ReplaceList(const dos::Directory& dir, const std::string& name, dos::TextFile& listFile, dos::TextFile& dstFile,
                    const reformat::Settings& settings);

}  // namespace listhop::replace
