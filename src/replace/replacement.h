// One list's replacement as one object that commits or undoes. Its state
// says what stands under each name; every move of a name first checks by
// identity that the names hold what the state says. Where one does not, the
// names are left as they are and standard error says what stands where: a
// file this run cannot identify is never moved over another, nor removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/services.h"
#include "replace/failure.h"
#include "text/work_names.h"

namespace listhop::replace {

inline const std::string kDstName(text::kDstWorkName);
inline const std::string kTmpName(text::kTmpWorkName);

struct Replacement {
  enum class State : std::uint8_t {
    kNothing,       // the list alone under its name
    kWorkFile,      // and the work file under kDstName
    kSecondName,    // and the old list under kTmpName as well
    kWorkAside,     // the work file under kTmpName, about to trade names with the list
    kSwapped,       // the work file under the list's name, the old list under kTmpName
    kSwappedAlone,  // the work file under the list's name, the old list under none
    kCommitted,
  };

  Replacement(const platform::Directory& dir, const std::string& name);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Creates the work file (kWorkFile). In a locked directory a stale work
  // file there, which only a run that was stopped leaves, is removed first.
  void MakeWorkFile();
  // Puts the work file in place under the list's name, by the exchange of
  // names where the directory is locked and the system has it, else by a
  // second name of the old list and a rename. `leased`: a broken lease
  // tells of a writer.
  void Swap(bool leased);
  // Puts the old list back after the swap, where the names still hold what
  // the swap left, and throws Failure with `why` and what stands where.
  [[noreturn]] void Abandon(const std::string& why);
  // The new list stays: the old one's other name goes.
  void Commit();
  void Close(platform::Handle& handle);
  // A handle just opened on the list, or (`isWork`) the work file: a failed
  // read, write or close on it names that file until the object ends.
  void Opened(platform::Handle handle, bool isWork = false);
  // The line for the pending file-status failure, with the file it names.
  std::string FailureLine() const;
  // After the rename: the lease broken, or, where the list was let go of
  // for the rename, the old list opened by a writer since.
  bool BoardOpened(bool leased) const;

  const platform::Directory& dir;
  const std::string& name;
  const std::string listPath;
  platform::Handle list = platform::kNoHandle;
  // A second handle on the list, read along with the pass's output, where
  // reads at a position move the handle's own (Windows).
  platform::Handle compare = platform::kNoHandle;
  platform::Handle work = platform::kNoHandle;
  platform::FileInfo listInfo;  // as opened
  platform::FileInfo workInfo;
  platform::FileInfo workWritten;  // the work file as the swap began
  State state = State::kNothing;
  // The list was let go of for the rename, where the system replaces no
  // open file (Windows without POSIX renames).
  bool listReleased = false;

 private:
  // What a name holds: the file `id` identifies, another or none, or what
  // could not be looked at.
  enum class Seen : std::uint8_t { kThat, kOther, kUnknown };
  Seen Look(const std::string& which, const platform::FileInfo& id) const;
  bool Names(const std::string& which, const platform::FileInfo& id) const;
  // Whether a program wrote to the new list since the swap began.
  bool NewListWritten() const;
  std::string PutBack();
  void Remove(const std::string& which, const platform::FileInfo& made);
  void FailIfSecondNameLeft() const;
  bool SwapByExchange(bool leased);
  void SwapBySecondName(bool leased);
  void LastLook(bool leased) const;
  void Undo() noexcept;
  struct OpenedHandle {
    platform::Handle handle;
    bool work;
  };
  std::vector<OpenedHandle> opened_;
};

// What stands under a work name that this run did not make, for the user to
// judge, and the in-the-way failure for it.
[[noreturn]] void FailInTheWay(const platform::Directory& dir, const std::string& name);
// Whether the list under `name` is still the file that was opened, as it
// was: a board that wrote to it meanwhile changed its size or stamp.
bool Unchanged(const platform::Directory& dir, const std::string& name, const platform::FileInfo& opened);
[[noreturn]] void FailChanged(const std::string& listPath);
[[noreturn]] void FailInUse(const std::string& listPath);
// The reason for Abandon when a writer opened the list during the swap.
std::string InUseWhy(const std::string& listPath);
[[noreturn]] void FailHeld(const std::string& listPath);

}  // namespace listhop::replace
