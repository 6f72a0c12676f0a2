// What must hold after every step of a schedule, and once every actor has
// ended.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/file_system.h"
#include "model/scenario.h"

namespace listhop::model {

// A file beside the lists that nothing may change.
inline const std::string kNotesName = "notes.txt";

// What another program added to a list: each a bit of a version's marks.
enum Mark : std::uint64_t { kBoardLine = 1, kBoardEdit = 2, kSavedVersion = 4 };

// What a list carries besides its text, as a version of it must show it.
struct Meta {
  std::uint32_t mode = 0, owner = 0, group = 0;
  std::int64_t accessStamp = 0, modifyStamp = 0;
  bool operator==(const Meta&) const = default;
};
Meta MetaOf(const Inode& inode);

struct Version {
  std::uint64_t marks = 0;  // what of the other programs' changes it holds
  std::vector<Meta> metas;  // each way it may stand
  std::string label;        // for messages: "a1.lst + board line, rewritten"
};

// The whole versions each list may stand as: its old text, a run's text of
// any version, and any version with what another program added.
struct Texts {
  Switches switches;
  std::map<std::string, std::map<std::string, Version>> versions;
  // The marks that must survive in each list: what the board wrote, and
  // what stood under the list's name at some step.
  std::map<std::string, std::uint64_t> required;
  std::map<std::string, std::uint64_t> planted;  // what the hostile user put under a work name
  std::uint64_t notes = 0;
  Inode notesInode;

  // `text` as a version of `list`, and what a run makes of it.
  void Add(const std::string& list, const std::string& text, std::uint64_t marks, const Meta& meta,
           const std::string& label);
  // `after` is `before` with `mark` added, standing with `meta`.
  void Changed(const std::string& list, const std::string& before, const std::string& after, std::uint64_t mark,
               const Meta& meta, bool required);
  const Version* Find(const std::string& list, const std::string& text) const;
  // The version's label, or what the bytes are when they are none.
  std::string Label(const std::string& text) const;
  std::uint64_t Hash() const;
};

// A run's own text of a version: it is its own rewrite.
bool Rewritten(const std::string& text);

struct RunEnd {
  std::string label;
  bool rerun = false;
  bool crashed = false;
  bool died = false;
  int exitStatus = -1;
  std::string output;
  std::vector<std::string> took;       // the lists it was to rewrite
  std::map<std::string, bool> sawNew;  // a rewritten version stood under the list while it ran
  bool callFailed = false;             // one of its calls failed as the checker chose
};

// The names of the actors, by index, for messages.
using Labels = std::vector<std::string>;

// What the scenario's names hold: each list, the work names.
std::string StateOf(const Scenario& scenario, const FileSystem& fs, const Texts& texts);

// Every invariant broken after a step, or none.
std::vector<std::string> CheckStep(const Scenario& scenario, const FileSystem& fs, const Texts& texts,
                                   const Labels& labels);
// At the end; `lostWhy` says for a list when the board's change was made
// against the runs' looks at the file.
std::vector<std::string> CheckEnd(const Scenario& scenario, const FileSystem& fs, const Texts& texts,
                                  const Labels& labels, const std::vector<RunEnd>& ends,
                                  const std::map<std::string, std::string>& lostWhy);
// What a run that just ended left that it must not have: its work file or
// a second name, or a list it says it left as it was that holds its file.
std::vector<std::string> CheckExit(const FileSystem& fs, int actor, const std::string& label, const std::string& output,
                                   const std::vector<std::string>& took);

}  // namespace listhop::model
