#include "model/invariants.h"

#include <functional>
#include <memory>

#include "dos/file_status.h"
#include "dos/text_file.h"
#include "reformat/reformat_file.h"
#include "select/work_list.h"

namespace listhop::model {

namespace {

const std::string kDst = select::kDstWorkName;
const std::string kTmp = select::kTmpWorkName;

void Spill(void* to, const char* data, std::size_t size) { static_cast<std::string*>(to)->append(data, size); }

// What a run writes for `text`, by the product's own pass.
const std::string& Reformatted(const std::string& text) {
  static std::map<std::string, std::string> done;
  auto it = done.find(text);
  if (it != done.end()) return it->second;
  auto in = std::make_unique<dos::TextFile>();
  auto out = std::make_unique<dos::TextFile>();
  dos::Attach(*in, dos::kNoHandle);
  text.copy(in->buffer, text.size());
  in->end = text.size();
  std::string result;
  dos::Attach(*out, dos::kNoHandle);
  out->spill = Spill;
  out->spillTo = &result;
  reformat::ReformatFile(*in, *out, reformat::Settings{});
  dos::FlushBuffer(*out);
  dos::TakeFileStatus();
  return done[text] = result;
}

std::string Size(const std::string& text) { return std::to_string(text.size()) + " bytes"; }

}  // namespace

void Texts::Add(const std::string& list, const std::string& text, std::uint64_t line) {
  auto [it, fresh] = versions[list].try_emplace(text, line);
  if (!fresh) {
    if ((it->second | line) == it->second) return;
    it->second |= line;
  }
  const std::uint64_t mark = it->second;
  const std::string again = Reformatted(text);
  if (again != text) Add(list, again, mark);
}

void Texts::Appended(const std::string& list, const std::string& before, const std::string& after, bool written) {
  auto it = versions[list].find(before);
  const std::uint64_t had = it == versions[list].end() ? 0 : it->second;
  Add(list, after, had | 1);
  if (written) lineAdded[list] = true;
}

std::uint64_t Texts::Hash() const {
  std::uint64_t h = 0;
  for (const auto& [list, added] : lineAdded) h = (h ^ std::hash<std::string>{}(list) ^ (added ? 7 : 3)) * 31;
  for (const auto& [name, inode] : planted) h = (h ^ std::hash<std::string>{}(name) ^ inode) * 31;
  return h;
}

std::string CheckStep(const Scenario& scenario, const FileSystem& fs, const Texts& texts) {
  for (const std::string& list : scenario.lists) {
    auto named = fs.names.find(list);
    if (named == fs.names.end()) {
      if (fs.halfRename && fs.halfRename->second == list) continue;  // the file system's own gap
      return list + " names nothing";
    }
    const Inode& inode = fs.inodes.at(named->second);
    if (inode.kind != dos::FileKind::kRegular) return list + " is no regular file";
    const auto& versions = texts.versions.at(list);
    if (versions.count(inode.content) != 0) continue;
    for (const auto& [other, theirs] : texts.versions) {
      if (other != list && theirs.count(inode.content) != 0) {
        return "another list's text stands under " + list + " (that of " + other + ")";
      }
    }
    return list + " holds no whole version of itself (" + Size(inode.content) + ")";
  }
  auto notes = fs.inodes.find(texts.notes);
  if (notes == fs.inodes.end() || notes->second.content != texts.notesInode.content ||
      notes->second.mode != texts.notesInode.mode || notes->second.modifyStamp != texts.notesInode.modifyStamp ||
      notes->second.owner != texts.notesInode.owner) {
    return kNotesName + ", no list, was changed";
  }
  if (fs.names.count(kNotesName) == 0 || fs.names.at(kNotesName) != texts.notes) return kNotesName + " was replaced";
  for (const auto& [name, number] : fs.names) {
    bool known = name == kDst || name == kTmp || name == kNotesName;
    for (const std::string& list : scenario.lists) known = known || name == list || name == "." + list + ".new";
    if (!known) return "a name that nothing should make: " + name;
  }
  return {};
}

std::string CheckEnd(const Scenario& scenario, const FileSystem& fs, const Texts& texts,
                     const std::vector<RunEnd>& ends) {
  std::string wrong = CheckStep(scenario, fs, texts);
  if (!wrong.empty()) return "at the end, " + wrong;
  bool crashed = false;
  for (const RunEnd& end : ends) crashed = crashed || end.crashed;
  if (scenario.linesKept) {
    for (const auto& [list, added] : texts.lineAdded) {
      if (!added) continue;
      const std::string& content = fs.inodes.at(fs.names.at(list)).content;
      if ((texts.versions.at(list).at(content) & 1) == 0) return "the line added to " + list + " is lost";
    }
  }
  for (const std::string& work : {kDst, kTmp}) {
    auto named = fs.names.find(work);
    if (named == fs.names.end()) continue;
    auto planted = texts.planted.find(work);
    if (planted != texts.planted.end() && planted->second == named->second) continue;
    if (!crashed) return work + " is left behind, and no run crashed";
  }
  for (const RunEnd& end : ends) {
    if (end.crashed) continue;
    const std::string said = end.output.empty() ? "(nothing)" : end.output;
    if (end.exitStatus != 0 && end.exitStatus != 7) {
      return "run " + end.label + " ended with " + std::to_string(end.exitStatus) + ": " + said;
    }
    if (end.exitStatus == 7 && scenario.allSucceed) {
      return "run " + end.label + " stopped with 7, with nothing in its way: " + said;
    }
  }
  return {};
}

}  // namespace listhop::model
