#include "select/work_list.h"

#include <algorithm>
#include <new>

#include "report/report.h"
#include "select/no_match.h"
#include "select/wildcard.h"

namespace listhop::select {

namespace {

bool IsFoldedWorkName(std::u32string_view folded) {
  static const std::u32string dst = dos::FoldedName(kDstWorkName), tmp = dos::FoldedName(kTmpWorkName);
  return folded == dst || folded == tmp;
}

// The system's reason when the directory could not be read through; the
// list is then incomplete.
std::string CollectMatches(const dos::Directory& dir, const FileSpecification& spec, WorkList& list) {
  const std::string pattern = spec.FileSpec.substr(spec.FileDir.size());
  const std::u32string folded = dos::FoldedName(pattern);
  // A name without wildcards is read as the file system reads it, without
  // the dots and blanks at its end.
  std::string literal = pattern;
  while (!literal.empty() && (literal.back() == '.' || literal.back() == ' ')) literal.pop_back();
  const std::string opened = HasWildcard(pattern) ? std::string() : dos::OpenedName(dir, literal);
  dos::DirectorySearch search;
  if (!dos::StartSearch(dir, search)) return search.failure;
  std::string name;
  while (dos::FindNext(search, name)) {
    if (name.empty() || (dos::kDotNamesHidden && name[0] == '.')) continue;
    const std::u32string foldedName = dos::FoldedName(name);
    if (IsFoldedWorkName(foldedName)) continue;
    const bool taken = opened.empty() ? MatchesFolded(folded, foldedName) : name == opened;
    if (!taken || !dos::IsOrdinaryFile(dir, name)) continue;
    if (!dos::kListedNamesOpenAsWritten) {
      // "X." beside "X": a run on "X." would rewrite "X".
      const std::string as = dos::OpenedName(dir, name);
      if (as != name) {
        dos::WarnOnErrorOutput("listhop: " + spec.FileDir + name +
                               " is left alone: the system does not open that name as it is written, but " +
                               (as.empty() ? std::string("finds no file") : "opens " + spec.FileDir + as) +
                               " for it (it drops dots and blanks at the end of a name)");
        continue;
      }
    }
    list.push_back({spec.FileDir + name});
  }
  dos::EndSearch(search);
  std::sort(list.begin(), list.end(),
            [](const FileNode& a, const FileNode& b) { return dos::NameBefore(a.Name, b.Name); });
  return search.failure;
}

}  // namespace

bool IsWorkName(std::string_view name) { return IsFoldedWorkName(dos::FoldedName(name)); }

namespace {

// Ends the run with 203 when memory ran out: fixed texts only, written
// without allocating, since nothing more can be had. Nothing has been opened
// yet, so stopping here loses nothing.
[[noreturn]] void EndOutOfMemory() {
  try {
    dos::ConsoleWrite("Out of memory while collecting the lists; no list was changed.");
    dos::ConsoleWrite(dos::kConsoleLineEnd);
    dos::ConsoleUseErrorOutput();
    dos::ConsoleWrite("listhop: out of memory while collecting the lists; no list was changed");
    dos::ConsoleWrite(dos::kConsoleLineEnd);
  } catch (const std::bad_alloc&) {
    // A console that needs memory of its own to write (Windows): the exit
    // code says it.
  }
  dos::Terminate(report::kOutOfMemoryExit);
}

}  // namespace

WorkList CollectFiles(const dos::Directory& dir, const FileSpecification& spec) {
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
