#include "select/work_list.h"

#include <algorithm>
#include <new>

#include "report/report.h"
#include "select/no_match.h"
#include "select/wildcard.h"

namespace listhop::select {

const char kDstWorkName[] = "lsthptmp.dst";
const char kTmpWorkName[] = "lsthptmp.tmp";

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsWorkName(std::string_view name) {
  auto same = [name](std::string_view work) {
    return std::equal(name.begin(), name.end(), work.begin(), work.end(), [](char a, char b) { return Lower(a) == b; });
  };
  return same(kDstWorkName) || same(kTmpWorkName);
}

// The system's reason when the directory could not be read through; the
// list is then incomplete.
std::string CollectMatches(const dos::Directory& dir, const FileSpecification& spec, WorkList& list) {
  std::string_view pattern = std::string_view(spec.FileSpec).substr(spec.FileDir.size());
  dos::DirectorySearch search;
  if (!dos::StartSearch(dir, search)) return search.failure;
  std::string name;
  while (dos::FindNext(search, name)) {
    if (name.empty() || (dos::kDotNamesHidden && name[0] == '.') || IsWorkName(name)) continue;
    if (!MatchesWildcard(pattern, name) || !dos::IsOrdinaryFile(dir, name)) continue;
    list.push_back({spec.FileDir + name});
  }
  dos::EndSearch(search);
  std::sort(list.begin(), list.end(),
            [](const FileNode& a, const FileNode& b) { return dos::NameBefore(a.Name, b.Name); });
  return search.failure;
}

}  // namespace

WorkList CollectFiles(const dos::Directory& dir, const FileSpecification& spec) {
  WorkList list;
  std::string failure;
  try {
    failure = CollectMatches(dir, spec, list);
  } catch (const std::bad_alloc&) {
    // Nothing has been opened yet, so stopping here loses nothing.
    report::SayLine("Out of memory while collecting the lists; no list was changed.");
    dos::WarnOnErrorOutput("listhop: out of memory while collecting the lists; no list was changed");
    dos::Terminate(report::kOutOfMemoryExit);
  }
  // A directory read only in part would leave lists out unseen: no list is
  // touched, as when it cannot be read at all.
  if (!failure.empty()) {
    report::ReportError(report::ErrorCode::kNoFilesFound, CannotReadReason(spec, failure));
  }
  if (list.empty()) report::ReportError(report::ErrorCode::kNoFilesFound, NoMatchReason(dir, spec, spec.FileSpec));
  report::SayLine("Listhop found " + std::to_string(list.size()) + " file(s) to process.");
  return list;
}

}  // namespace listhop::select
