#include "select/work_list.h"

#include <algorithm>
#include <new>

#include "report/report.h"
#include "select/no_match.h"
#include "select/wildcard.h"

namespace listhop::select {

namespace {

bool IsFoldedWorkName(std::u32string_view folded) {
  static const std::u32string dst = platform::FoldedName(kDstWorkName), tmp = platform::FoldedName(kTmpWorkName);
  return folded == dst || folded == tmp;
}

// The system's reason when the directory could not be read through; the
// list is then incomplete.
std::string CollectMatches(const platform::Directory& dir, const FileSpecification& spec, WorkList& list) {
  const std::string pattern = spec.FileSpec.substr(spec.FileDir.size());
  const std::u32string folded = platform::FoldedName(pattern);
  // A name without wildcards is read as the file system reads it, without
  // the dots and blanks at its end.
  std::string literal = pattern;
  while (!literal.empty() && (literal.back() == '.' || literal.back() == ' ')) literal.pop_back();
  const std::string opened = HasWildcard(pattern) ? std::string() : platform::OpenedName(dir, literal);
  platform::DirectorySearch search;
  if (!platform::StartSearch(dir, search)) return search.failure;
  std::string name;
  while (platform::FindNext(search, name)) {
    if (name.empty() || (platform::kDotNamesHidden && name[0] == '.')) continue;
    const std::u32string foldedName = platform::FoldedName(name);
    if (IsFoldedWorkName(foldedName)) continue;
    const bool taken = opened.empty() ? MatchesFolded(folded, foldedName) : name == opened;
    if (!taken || !platform::IsOrdinaryFile(dir, name)) continue;
    if (!platform::kListedNamesOpenAsWritten) {
      // "X." beside "X": a run on "X." would rewrite "X".
      const std::string as = platform::OpenedName(dir, name);
      if (as != name) {
        platform::WarnOnErrorOutput("listhop: " + spec.FileDir + name +
                                    " is left alone: the system does not open that name as it is written, but " +
                                    (as.empty() ? std::string("finds no file") : "opens " + spec.FileDir + as) +
                                    " for it (it drops dots and blanks at the end of a name)");
        continue;
      }
    }
    list.push_back({spec.FileDir + name});
  }
  platform::EndSearch(search);
  std::sort(list.begin(), list.end(),
            [](const FileNode& a, const FileNode& b) { return platform::NameBefore(a.Name, b.Name); });
  return search.failure;
}

}  // namespace

bool IsWorkName(std::string_view name) { return IsFoldedWorkName(platform::FoldedName(name)); }

namespace {

// Ends the run with 203 when memory ran out: fixed texts only, written
// without allocating, since nothing more can be had. Nothing has been opened
// yet, so stopping here loses nothing.
[[noreturn]] void EndOutOfMemory() {
  try {
    platform::ConsoleWrite("Out of memory while collecting the lists; no list was changed.");
    platform::ConsoleWrite(platform::kConsoleLineEnd);
    platform::ConsoleUseErrorOutput();
    platform::ConsoleWrite("listhop: out of memory while collecting the lists; no list was changed");
    platform::ConsoleWrite(platform::kConsoleLineEnd);
  } catch (const std::bad_alloc&) {
    // A console that needs memory of its own to write (Windows): the exit
    // code says it.
  }
  platform::Terminate(report::kOutOfMemoryExit);
}

}  // namespace

WorkList CollectFiles(const platform::Directory& dir, const FileSpecification& spec) {
  // The count line and the reports of an empty search are made before any
  // file is opened too.
  try {
    WorkList list;
    const std::string failure = CollectMatches(dir, spec, list);
    // A directory read only in part would leave lists out unseen: no list
    // is touched, as when it cannot be read at all.
    if (!failure.empty()) {
      report::ReportError(report::ErrorCode::kNoFilesFound, CannotReadReason(spec, failure));
    }
    if (list.empty()) report::ReportError(report::ErrorCode::kNoFilesFound, NoMatchReason(dir, spec, spec.FileSpec));
    report::SayLine("Listhop found " + std::to_string(list.size()) + " file(s) to process.");
    return list;
  } catch (const std::bad_alloc&) {
    EndOutOfMemory();
  }
}

}  // namespace listhop::select
