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

// The whole versions each list may stand as: its old text, the run's text
// of any version, and any version with the line the board added; each
// with the mark of whether it holds that line.
struct Texts {
  std::map<std::string, std::map<std::string, std::uint64_t>> versions;
  // The lists whose added line must survive: the board wrote it, or the
  // saver's version stood under the name.
  std::map<std::string, bool> lineAdded;
  std::map<std::string, std::uint64_t> planted;  // what the hostile user put under a work name
  std::uint64_t notes = 0;
  Inode notesInode;

  // `text`, and what a run makes of it, as versions of `list`.
  void Add(const std::string& list, const std::string& text, std::uint64_t line);
  // `after` is `before` with the added line.
  void Appended(const std::string& list, const std::string& before, const std::string& after, bool written = true);
  void Saved(const std::string& list) { lineAdded[list] = true; }
  std::uint64_t Hash() const;
};

struct RunEnd {
  std::string label;
  bool rerun = false;
  bool crashed = false;
  bool died = false;
  int exitStatus = -1;
  std::string output;
};

// Empty, or what is wrong.
std::string CheckStep(const Scenario& scenario, const FileSystem& fs, const Texts& texts);
std::string CheckEnd(const Scenario& scenario, const FileSystem& fs, const Texts& texts,
                     const std::vector<RunEnd>& ends);

}  // namespace listhop::model
