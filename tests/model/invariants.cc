/*
 * Judges the model's file system at a step, at one run's exit and at the end, and gives a sentence
 * for each rule found broken; an empty vector means none was. The yardstick is Texts: for each
 * list, the contents that may stand under its name, with their marks and metadata. Add and Changed
 * fill it and derive what a run would write with the real reformatting pass, so a text must be
 * registered before a check meets it. CheckStep matches the lists against it, and CheckEnd builds
 * on CheckStep. The checks only read the file system.
 */
#include "model/invariants.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "model/fake_services.h"
#include "platform/file_status.h"
#include "platform/text_file.h"
#include "reformat/reformat_file.h"
#include "select/work_list.h"

namespace listhop::model {

namespace {

const std::string kDst = select::kDstWorkName;
const std::string kTmp = select::kTmpWorkName;

// The cast is unchecked: `to` must be the std::string that was set as spillTo.
void Spill(void* to, const char* data, std::size_t size) { static_cast<std::string*>(to)->append(data, size); }

// What a run writes for `text`, by the product's own pass.
const std::string& Reformatted(const std::string& text) {
  // Each text goes through the pass once. The returned reference stays good while later texts are
  // added, since a std::map does not move its elements.
  static std::map<std::string, std::string> done;
  auto it = done.find(text);
  if (it != done.end()) return it->second;
  auto in = std::make_unique<platform::TextFile>();
  auto out = std::make_unique<platform::TextFile>();
  // No handle stands behind either file: the input is placed in the buffer by hand, so the whole
  // text must fit there, and the output leaves through Spill.
  platform::Attach(*in, platform::kNoHandle);
  text.copy(in->buffer, text.size());
  in->end = text.size();
  std::string result;
  platform::Attach(*out, platform::kNoHandle);
  out->spill = Spill;
  out->spillTo = &result;
  reformat::ReformatFile(*in, *out, reformat::Settings{});
  // What is still in the output buffer reaches `result` only here; without the flush the end of
  // the text would be missing.
  platform::FlushBuffer(*out);
  platform::TakeFileStatus();
  return done[text] = result;
}

// Each part brings its own leading space, so callers join it straight after a word, as in "has
// lost" + Marks(lost).
std::string Marks(std::uint64_t marks) {
  std::string text;
  if (marks & kBoardLine) text += " the board's line";
  if (marks & kBoardEdit) text += " the board's edit";
  if (marks & kSavedVersion) text += " the saved version";
  return text.empty() ? " nothing" : text;
}

std::string Octal(std::uint32_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string MetaText(const Meta& m) {
  return "mode " + Octal(m.mode) + ", owner " + std::to_string(m.owner) + ":" + std::to_string(m.group) + ", stamps " +
         std::to_string(m.accessStamp) + "/" + std::to_string(m.modifyStamp);
}

// Gives a clause to append to a message, starting with its comma. It is empty when no rename or
// exchange put the file there, or when the actor has no label; a negative actor is ruled out
// before the cast, which would make it a huge index.
std::string By(const FileSystem& fs, const Labels& labels, const std::string& name) {
  auto it = fs.placedBy.find(name);
  if (it == fs.placedBy.end() || it->second < 0 || static_cast<std::size_t>(it->second) >= labels.size()) return "";
  return ", put there by " + labels[static_cast<std::size_t>(it->second)];
}

// Whether a run's output names the work name (a removal or move of it that failed).
bool SaidBy(const std::vector<RunEnd>& ends, const std::string& work) {
  for (const RunEnd& end : ends) {
    if (end.output.find(work) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Masks the mode to permission, set-id and sticky bits, so two Metas compare equal whatever else
// the mode field holds.
Meta MetaOf(const Inode& inode) {
  return Meta{inode.mode & 07777, inode.owner, inode.group, inode.accessStamp, inode.modifyStamp};
}

// True for a fixed point of the pass: another run would write the same text.
bool Rewritten(const std::string& text) { return Reformatted(text) == text; }

// Registers a text as a version of the list, then calls itself with what a run would make of it,
// until the pass changes nothing. The marks go along, since a rewrite must keep what was added. A
// text reached twice keeps its first label and gathers the marks and metas of both ways.
void Texts::Add(const std::string& list, const std::string& text, std::uint64_t marks, const Meta& meta,
                const std::string& label) {
  auto [it, fresh] = versions[list].try_emplace(text, Version{marks, {}, label});
  Version& v = it->second;
  const bool known =
      !fresh && (v.marks | marks) == v.marks && std::find(v.metas.begin(), v.metas.end(), meta) != v.metas.end();
  // Nothing new to hand on to the rewrites. This also ends the recursion if the pass should lead
  // back to an earlier text.
  if (known) return;
  v.marks |= marks;
  if (std::find(v.metas.begin(), v.metas.end(), meta) == v.metas.end()) v.metas.push_back(meta);
  const std::string again = Reformatted(text);
  if (again == text) return;
  // What a run gives its rewrite: the list's own, but for what the runner
  // may not give (another user's owner, and then no set-id bits).
  Meta rewrite = meta;
  // With runner 1000, a list of 0:0 with mode 04755 is rewritten as 1000:1000 with mode 0755.
  // Root, the list's own owner and a file system without owners keep the metadata as it is.
  if (switches.runner != 0 && meta.owner != switches.runner && switches.ownersAndModes) {
    rewrite.owner = rewrite.group = switches.runner;
    rewrite.mode &= ~06000U;
  }
  Add(list, again, v.marks, rewrite, v.label + ", rewritten");
}

// Records an edit by another program: the new text inherits the marks of the one it was made from.
// If `before` carries kBoardLine and the edit is kBoardEdit, `after` carries both. With
// mustSurvive, CheckEnd later demands the mark of whatever the list holds.
void Texts::Changed(const std::string& list, const std::string& before, const std::string& after, std::uint64_t mark,
                    const Meta& meta, bool mustSurvive) {
  const Version* was = Find(list, before);
  const std::uint64_t had = was == nullptr ? 0 : was->marks;
  const std::string label = (was == nullptr ? list + " (no version)" : was->label) + " +" + Marks(mark);
  Add(list, after, had | mark, meta, label);
  if (mustSurvive) required[list] |= mark;
}

// Only an exact match of the whole text counts, so a list cut short or half written gives null
// unless that very text was registered.
const Version* Texts::Find(const std::string& list, const std::string& text) const {
  auto of = versions.find(list);
  if (of == versions.end()) return nullptr;
  auto it = of->second.find(text);
  return it == of->second.end() ? nullptr : &it->second;
}

// Looks through all lists, so a text that has strayed under another name is still recognised. A
// text that several lists share takes the label of the first list in map order.
std::string Texts::Label(const std::string& text) const {
  for (const auto& [list, theirs] : versions) {
    auto it = theirs.find(text);
    if (it != theirs.end()) return it->second.label;
  }
  return text.empty() ? "empty" : std::to_string(text.size()) + " bytes of no version";
}

// Covers the marks that must survive and the planted files. The versions stay out, so states that
// differ only in them hash alike.
std::uint64_t Texts::Hash() const {
  std::uint64_t h = 0;
  for (const auto& [list, marks] : required) h = (h ^ std::hash<std::string>{}(list) ^ (marks * 7919)) * 31;
  for (const auto& [name, inode] : planted) h = (h ^ std::hash<std::string>{}(name) ^ inode) * 31;
  return h;
}

std::string StateOf(const Scenario& scenario, const FileSystem& fs, const Texts& texts) {
  std::vector<std::string> names = scenario.lists;
  names.push_back(kDst);
  names.push_back(kTmp);
  std::string state;
  for (const std::string& name : names) {
    auto it = fs.names.find(name);
    std::string what = "nothing";
    if (it != fs.names.end()) {
      const Inode& inode = fs.inodes.at(it->second);
      what = inode.kind == platform::FileKind::kRegular ? texts.Label(inode.content) : "no regular file";
    }
    state += (state.empty() ? "" : "; ") + name + ": " + what;
  }
  return state;
}

// Holds the rules that must be true between any two steps, even in the middle of a swap: each list
// names a whole version of itself, the notes file is untouched, and no unexpected name exists.
std::vector<std::string> CheckStep(const Scenario& scenario, const FileSystem& fs, const Texts& texts,
                                   const Labels& labels) {
  std::vector<std::string> wrong;
  for (const std::string& list : scenario.lists) {
    auto named = fs.names.find(list);
    if (named == fs.names.end()) {
      // Without an atomic rename the target is gone for one step. Only the name that this rename
      // removed is excused.
      if (fs.halfRename && fs.halfRename->second == list) continue;  // the file system's own gap
      wrong.push_back(list + " names nothing");
      continue;
    }
    const Inode& inode = fs.inodes.at(named->second);
    // Must come before the content is looked up, since a link's content is its target and no list
    // text.
    if (inode.kind != platform::FileKind::kRegular) {
      wrong.push_back(list + " is no regular file" + By(fs, labels, list));
      continue;
    }
    // A text that belongs to another list is told apart from one that belongs to none: the first
    // points to mixed-up names, the second to a partial or damaged write.
    const Version* version = texts.Find(list, inode.content);
    if (version == nullptr) {
      std::string theirs;
      for (const auto& [other, versions] : texts.versions) {
        if (other != list && versions.count(inode.content) != 0) theirs = other;
      }
      wrong.push_back(theirs.empty() ? list + " holds no whole version of itself (" +
                                           std::to_string(inode.content.size()) + " bytes)" + By(fs, labels, list)
                                     : "another list's text stands under " + list + " (" + texts.Label(inode.content) +
                                           ")" + By(fs, labels, list));
      continue;
    }
    // Mode and owner at every step; the stamps may wait for the end (a
    // file system that stamps a file renamed over another).
    const Meta now = MetaOf(inode);
    bool fits = false;
    for (const Meta& m : version->metas)
      fits = fits || (m.mode == now.mode && m.owner == now.owner && m.group == now.group);
    // The message quotes only the first metadata recorded, though any of them would have fitted.
    // There is at least one, as Add stores it with the version.
    if (!fits) {
      wrong.push_back(list + " has " + MetaText(now) + ", which " + version->label + " never had (it had " +
                      MetaText(version->metas.front()) + ")" + By(fs, labels, list));
    }
  }
  // Looked up by inode number first, to catch a change in place, stamps included; then by name, to
  // catch another file put there with the same content.
  auto notes = fs.inodes.find(texts.notes);
  if (notes == fs.inodes.end() || notes->second.content != texts.notesInode.content ||
      !(MetaOf(notes->second) == MetaOf(texts.notesInode))) {
    wrong.push_back(kNotesName + ", no list, was changed");
  } else if (fs.names.count(kNotesName) == 0 || fs.names.at(kNotesName) != texts.notes) {
    wrong.push_back(kNotesName + " was replaced");
  }
  // For a list "a" the name ".a.new" is accepted as well, whoever made it.
  for (const auto& [name, number] : fs.names) {
    bool known = name == kDst || name == kTmp || name == kNotesName;
    for (const std::string& list : scenario.lists) known = known || name == list || name == "." + list + ".new";
    if (!known) wrong.push_back("a name that nothing should make: " + name);
  }
  return wrong;
}

std::vector<std::string> CheckEnd(const Scenario& scenario, const FileSystem& fs, const Texts& texts,
                                  const Labels& labels, const std::vector<RunEnd>& ends,
                                  const std::map<std::string, std::string>& lostWhy) {
  std::vector<std::string> wrong;
  for (const std::string& w : CheckStep(scenario, fs, texts, labels)) wrong.push_back("at the end, " + w);
  // The code below uses at() and dereferences Find, which is sound only once CheckStep has found
  // each list in place. No rename may be half done by now, as CheckStep lets that gap pass.
  if (!wrong.empty()) return wrong;
  for (const std::string& list : scenario.lists) {
    const Inode& inode = fs.inodes.at(fs.names.at(list));
    const Version& version = *texts.Find(list, inode.content);
    const Meta now = MetaOf(inode);
    // Unlike CheckStep, this compares the stamps too, and one recorded Meta must match as a whole.
    if (std::find(version.metas.begin(), version.metas.end(), now) == version.metas.end()) {
      wrong.push_back("at the end, " + list + " has " + MetaText(now) + ", which " + version.label +
                      " never had (it had " + MetaText(version.metas.front()) + ")" + By(fs, labels, list));
    }
    // Versions only go forward: what another program added, and what
    // stood under the name, stays.
    auto required = texts.required.find(list);
    // The marks required but not carried: if kBoardLine and kSavedVersion are required and the
    // version has only kBoardLine, kSavedVersion is lost.
    const std::uint64_t lost = required == texts.required.end() ? 0 : required->second & ~version.marks;
    if (lost != 0) {
      auto why = lostWhy.find(list);
      wrong.push_back("at the end, " + list + " has lost" + Marks(lost) + " (it holds " + version.label + ")" +
                      By(fs, labels, list) + (why == lostWhy.end() ? "" : "; " + why->second));
    }
  }
  // Files record an actor's number and runs a label; an actor's number is its index in `labels`,
  // which joins the two.
  std::map<int, bool> crashedActor;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    for (const RunEnd& end : ends) {
      if (end.label == labels[i] && end.crashed) crashedActor[static_cast<int>(i)] = true;
    }
  }
  // A work name may stay only as a run that crashed left it.
  for (const std::string& work : {kDst, kTmp}) {
    auto named = fs.names.find(work);
    if (named == fs.names.end()) continue;
    auto planted = texts.planted.find(work);
    // The scenario's own file may stay, but only while the name still leads to that same inode.
    if (planted != texts.planted.end() && planted->second == named->second) continue;
    const Inode& inode = fs.inodes.at(named->second);
    auto by = fs.placedBy.find(work);
    // The last to move a file onto the name answers for it before its creator does, since an
    // exchange can leave one actor's file there by another's doing.
    const int who = by == fs.placedBy.end() ? inode.creator : by->second;
    if (who >= 0 && crashedActor[who]) continue;
    // A failed removal or move is excused only if some run's output names the work file, so that
    // the user is told of it.
    if (fs.failedMoves.count(work) != 0 && SaidBy(ends, work)) continue;
    wrong.push_back(work + " is left behind (" + texts.Label(inode.content) + ")" + By(fs, labels, work) +
                    ", and no run that crashed left it");
  }
  // Counted over all runs: one failed call in any of them excuses a stop with 7 in the others.
  bool anyFailed = false;
  for (const RunEnd& end : ends) anyFailed = anyFailed || end.callFailed;
  for (const RunEnd& end : ends) {
    if (end.crashed) continue;
    const std::string said = end.output.empty() ? "(nothing)" : end.output;
    // Only 0 and 7 are accepted from a run that did not crash.
    if (end.exitStatus != 0 && end.exitStatus != 7) {
      wrong.push_back("run " + end.label + " ended with " + std::to_string(end.exitStatus) + ": " + said);
    }
    if (end.exitStatus == 7 && scenario.allSucceed && !anyFailed) {
      wrong.push_back("run " + end.label + " stopped with 7, with nothing in its way: " + said);
    }
    if (end.exitStatus != 0) continue;
    // A run that says it succeeded did its work, and says so.
    for (const std::string& list : end.took) {
      if (end.output.find("Wrapping " + std::string(kModelDirectory) + list + ", done!") == std::string::npos) {
        wrong.push_back("run " + end.label + " exited 0 and did not say it did " + list + ": " + said);
      }
      // The words are not enough: the list must also have been seen rewritten during the run.
      auto saw = end.sawNew.find(list);
      if (saw == end.sawNew.end() || !saw->second) {
        wrong.push_back("run " + end.label + " exited 0 and " + list + " was never rewritten while it ran");
      }
    }
    // A run that took two lists must print "Listhopped 2 file(s)."
    const std::string total = "Listhopped " + std::to_string(end.took.size()) + " file(s).";
    if (end.output.find(total) == std::string::npos) {
      wrong.push_back("run " + end.label + " exited 0 without \"" + total + "\": " + said);
    }
  }
  return wrong;
}

// Looks at one run as it exits, so a leftover is pinned on that run even if a later one would
// clear it away.
std::vector<std::string> CheckExit(const FileSystem& fs, int actor, const std::string& label, const std::string& output,
                                   const std::vector<std::string>& took) {
  std::vector<std::string> wrong;
  for (const std::string& work : {kDst, kTmp}) {
    auto named = fs.names.find(work);
    if (named == fs.names.end()) continue;
    auto by = fs.placedBy.find(work);
    const bool made = fs.inodes.at(named->second).creator == actor;
    // Stricter than CheckEnd: here the run's own output must name the work file, not that of just
    // any run.
    const bool said = fs.failedMoves.count(work) != 0 && output.find(work) != std::string::npos;
    if (!said && (made || (by != fs.placedBy.end() && by->second == actor))) {
      wrong.push_back("run " + label + " ended and left " + work + (made ? ", its work file" : ", which it named"));
    }
  }
  // "left as it is", "left as it was", "put back as it was", "left
  // unchanged": the list holds no file of this run.
  for (const std::string& list : took) {
    // The output is read line by line, so a claim counts only when the path and the words share a
    // line; a claim about one list is not taken for another's. A last line without a newline is
    // read too.
    const std::string path = std::string(kModelDirectory) + list;
    bool claims = false;
    std::size_t from = 0;
    while (from < output.size()) {
      std::size_t to = output.find('\n', from);
      if (to == std::string::npos) to = output.size();
      const std::string line = output.substr(from, to - from);
      from = to + 1;
      if (line.find(path) == std::string::npos) continue;
      for (const char* words : {"left as it is", "left as it was", "put back as it was", "left unchanged"}) {
        claims = claims || line.find(words) != std::string::npos;
      }
    }
    auto named = fs.names.find(list);
    // Another run's file may stand there without making the claim false; only a file this run
    // created does.
    if (claims && named != fs.names.end() && fs.inodes.at(named->second).creator == actor) {
      wrong.push_back("run " + label + " says " + list + " is left as it was, and it holds the run's own file");
    }
  }
  return wrong;
}

}  // namespace listhop::model
