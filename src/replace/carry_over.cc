/*
 * Moves the metadata of an old list onto the freshly written work file in a fixed order: owner and
 * group, attributes and access lists, permission bits, time stamps, then a sync to disk. Losses
 * the run can live with mostly become lines in one vector, which passes through the steps and is
 * returned for printing after the swap. Faults that must stop the replacement throw through Fail,
 * which discards the lines collected so far. Both handles stay open here and remain the caller's
 * to close.
 */
#include "replace/carry_over.h"

#include <algorithm>

#include "replace/failure.h"

namespace listhop::replace {

namespace {

// Gives the work file the list's owner and group, as far as permitted. True
// when the file system keeps no owners, or they were kept.
bool GiveOwner(platform::Handle work, const platform::FileInfo& info, const std::string& listPath) {
  platform::Result set = platform::SetOwner(work, info.owner, info.group);
  if (set.ok() || set.fault == platform::Fault::kNotSupported) return true;
  if (set.fault != platform::Fault::kNotPermitted) Fail("cannot give the work file the owner of " + listPath, set);
  // A plain user keeps its own user, and may give a group it belongs to.
  set = platform::SetOwner(work, platform::kNoOwner, info.group);
  // Being refused the group as well is no failure: the caller reads back what the work file really
  // has and decides from that.
  if (!set.ok() && set.fault != platform::Fault::kNotPermitted && set.fault != platform::Fault::kNotSupported) {
    Fail("cannot give the work file the group of " + listPath, set);
  }
  // False means only that owner and group could not be set together. The ids may still match the
  // list's, so CarryOver compares them before it drops any mode bits.
  return false;
}

bool Has(const std::vector<platform::Attribute>& attributes, const std::string& name) {
  return std::any_of(attributes.begin(), attributes.end(),
                     [&](const platform::Attribute& a) { return a.name == name; });
}

// Copies the list's attributes; drops from the work file an access list
// that the list does not have, as one inherited from the directory.
void CopyAttributes(platform::Handle work, platform::Handle list, const std::string& listPath,
                    std::vector<std::string>& notes) {
  std::vector<platform::Attribute> kept;
  platform::Result read = platform::ReadAttributes(list, kept);
  if (!read.ok()) {
    if (read.fault == platform::Fault::kNotSupported) return;
    Fail("cannot read the extended attributes of " + listPath, read);
  }
  std::vector<platform::Attribute> inherited;
  if (platform::ReadAttributes(work, inherited).ok()) {
    for (const platform::Attribute& a : inherited) {
      // An access list whose name the old list also carries is left for now, as the loop further
      // down writes the old list's value under that name.
      if (a.kind != platform::AttributeKind::kAccessList || Has(kept, a.name)) continue;
      platform::Result removed = platform::RemoveAttribute(work, a);
      // An inherited access list left in place could admit users whom the old list kept out, so a
      // failed removal throws instead of adding a note.
      if (!removed.ok()) {
        Fail("cannot take the access list (" + a.name + ") that the work file got from its directory off it, so " +
                 listPath + " is not replaced",
             removed);
      }
    }
  }
  std::vector<std::string> dropped;
  for (const platform::Attribute& a : kept) {
    if (a.kind == platform::AttributeKind::kTiedToContent) {
      dropped.push_back(a.name);
      continue;
    }
    platform::Result written = platform::WriteAttribute(work, a);
    if (written.ok()) continue;
    // What a refused write means depends on the kind: a lost access list ends this replacement, a
    // lost owner becomes a note to print after the swap, and other kinds are warned about at once
    // while the loop goes on.
    switch (a.kind) {
      case platform::AttributeKind::kAccessList:
        Fail("cannot give the work file the access list (" + a.name + ") of " + listPath +
                 ", so the list is not replaced",
             written);
      case platform::AttributeKind::kOwner:
        notes.push_back("listhop: " + listPath + ": its owner could not be kept (" + written.reason +
                        "); the list now belongs to the user who ran listhop");
        break;
      default:
        platform::WarnOnErrorOutput("listhop: " + listPath + ": the attribute " + a.name + " could not be kept (" +
                                    written.reason + "); it is dropped");
        break;
    }
  }
  if (!dropped.empty()) {
    std::string names;
    for (const std::string& name : dropped) names += (names.empty() ? "" : ", ") + name;
    notes.push_back("listhop: " + listPath + ": " + names +
                    " described the old content and no longer holds; dropped from the rewritten list");
  }
}

}  // namespace

std::vector<std::string> CarryOver(platform::Handle work, platform::Handle list, const platform::FileInfo& info,
                                   const std::string& listPath) {
  std::vector<std::string> notes;
  const bool ownerKept = GiveOwner(work, info, listPath);
  platform::FileInfo now;
  // GiveOwner does not tell whether its group-only attempt took effect, so the ids are read back;
  // they serve both the comparison and the wording of the note.
  platform::Result looked = platform::InfoOfHandle(work, now);
  if (!looked.ok()) Fail("cannot read the status of the work file for " + listPath, looked);
  std::uint32_t mode = info.mode & platform::kKeptModeBits;
  if (!ownerKept && (now.owner != info.owner || now.group != info.group)) {
    // As when another user writes a file: its set-id bits do not carry over.
    std::string note = "listhop: " + listPath + " now belongs to " + platform::UserName(now.owner) + ":" +
                       platform::GroupName(now.group) + " (was " + platform::UserName(info.owner) + ":" +
                       platform::GroupName(info.group) + ")";
    if ((mode & platform::kOwnerOnlyModeBits) != 0) note += "; its set-user-ID and set-group-ID bits are cleared";
    mode &= ~platform::kOwnerOnlyModeBits;
    notes.push_back(note);
  }
  CopyAttributes(work, list, listPath, notes);
  // After the owner, which may clear the set-id bits, and the access lists,
  // which carry bits of their own.
  platform::Result moded = platform::SetMode(work, mode);
  if (!moded.ok()) {
    if (moded.fault != platform::Fault::kNotSupported)
      Fail("cannot give the work file the permissions of " + listPath, moded);
    // Where modes are not supported the run goes on, and a note is added only if the bits in place
    // differ from those wanted: 644 wanted and 644 found adds nothing.
    if (platform::InfoOfHandle(work, now).ok() && (now.mode & platform::kKeptModeBits) != mode) {
      notes.push_back("listhop: " + listPath + ": its permissions and attributes could not be kept (" + moded.reason +
                      "); the file system gives its own");
    }
  }
  platform::Result stamped = platform::SetStamps(work, info);
  if (stamped.fault == platform::Fault::kNotSupported) {
    notes.push_back("listhop: " + listPath + ": its time stamp could not be kept (" + stamped.reason +
                    "); the file system gives its own");
  } else if (!stamped.ok()) {
    Fail("cannot give the work file the time stamp of " + listPath, stamped);
  }
  // The sync comes last so that it follows the owner, attributes, mode and stamps set above, and
  // not just the written text.
  platform::Result synced = platform::SyncFile(work);
  if (!synced.ok()) Fail("cannot write the work file for " + listPath + " to disk", synced);
  return notes;
}

}  // namespace listhop::replace
