#include "replace/carry_over.h"

#include <algorithm>

#include "replace/failure.h"

namespace listhop::replace {

namespace {

// Gives the work file the list's owner and group, as far as permitted. True
// when the file system keeps no owners, or they were kept.
bool GiveOwner(dos::Handle work, const dos::FileInfo& info, const std::string& listPath) {
  dos::Outcome set = dos::SetOwner(work, info.owner, info.group);
  if (set.ok() || set.fault == dos::Fault::kNotSupported) return true;
  if (set.fault != dos::Fault::kNotPermitted) Fail("cannot give the work file the owner of " + listPath, set);
  // A plain user keeps its own user, and may give a group it belongs to.
  set = dos::SetOwner(work, dos::kNoOwner, info.group);
  if (!set.ok() && set.fault != dos::Fault::kNotPermitted && set.fault != dos::Fault::kNotSupported) {
    Fail("cannot give the work file the group of " + listPath, set);
  }
  return false;
}

bool Has(const std::vector<dos::Attribute>& attributes, const std::string& name) {
  return std::any_of(attributes.begin(), attributes.end(), [&](const dos::Attribute& a) { return a.name == name; });
}

// Copies the list's attributes; drops from the work file an access list
// that the list does not have, as one inherited from the directory.
void CopyAttributes(dos::Handle work, dos::Handle list, const std::string& listPath, std::vector<std::string>& notes) {
  std::vector<dos::Attribute> kept;
  dos::Outcome read = dos::ReadAttributes(list, kept);
  if (!read.ok()) {
    if (read.fault == dos::Fault::kNotSupported) return;
    Fail("cannot read the extended attributes of " + listPath, read);
  }
  std::vector<dos::Attribute> inherited;
  if (dos::ReadAttributes(work, inherited).ok()) {
    for (const dos::Attribute& a : inherited) {
      if (a.kind != dos::AttributeKind::kAccessList || Has(kept, a.name)) continue;
      dos::Outcome removed = dos::RemoveAttribute(work, a);
      if (!removed.ok()) {
        Fail("cannot take the access list (" + a.name + ") that the work file got from its directory off it, so " +
                 listPath + " is not replaced",
             removed);
      }
    }
  }
  std::vector<std::string> dropped;
  for (const dos::Attribute& a : kept) {
    if (a.kind == dos::AttributeKind::kTiedToContent) {
      dropped.push_back(a.name);
      continue;
    }
    dos::Outcome written = dos::WriteAttribute(work, a);
    if (written.ok()) continue;
    switch (a.kind) {
      case dos::AttributeKind::kAccessList:
        Fail("cannot give the work file the access list (" + a.name + ") of " + listPath +
                 ", so the list is not replaced",
             written);
      case dos::AttributeKind::kOwner:
        notes.push_back("listhop: " + listPath + ": its owner could not be kept (" + written.reason +
                        "); the list now belongs to the user who ran listhop");
        break;
      default:
        dos::WarnOnErrorOutput("listhop: " + listPath + ": the attribute " + a.name + " could not be kept (" +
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

std::vector<std::string> CarryOver(dos::Handle work, dos::Handle list, const dos::FileInfo& info,
                                   const std::string& listPath) {
  std::vector<std::string> notes;
  const bool ownerKept = GiveOwner(work, info, listPath);
  dos::FileInfo now;
  dos::Outcome looked = dos::InfoOfHandle(work, now);
  if (!looked.ok()) Fail("cannot read the status of the work file for " + listPath, looked);
  std::uint32_t mode = info.mode & dos::kKeptModeBits;
  if (!ownerKept && (now.owner != info.owner || now.group != info.group)) {
    // As when another user writes a file: its set-id bits do not carry over.
    std::string note = "listhop: " + listPath + " now belongs to " + dos::UserName(now.owner) + ":" +
                       dos::GroupName(now.group) + " (was " + dos::UserName(info.owner) + ":" +
                       dos::GroupName(info.group) + ")";
    if ((mode & dos::kOwnerOnlyModeBits) != 0) note += "; its set-user-ID and set-group-ID bits are cleared";
    mode &= ~dos::kOwnerOnlyModeBits;
    notes.push_back(note);
  }
  CopyAttributes(work, list, listPath, notes);
  // After the owner, which may clear the set-id bits, and the access lists,
  // which carry bits of their own.
  dos::Outcome moded = dos::SetMode(work, mode);
  if (!moded.ok()) {
    if (moded.fault != dos::Fault::kNotSupported)
      Fail("cannot give the work file the permissions of " + listPath, moded);
    if (dos::InfoOfHandle(work, now).ok() && (now.mode & dos::kKeptModeBits) != mode) {
      notes.push_back("listhop: " + listPath + ": its permissions and attributes could not be kept (" + moded.reason +
                      "); the file system gives its own");
    }
  }
  dos::Outcome stamped = dos::SetStamps(work, info);
  if (stamped.fault == dos::Fault::kNotSupported) {
    notes.push_back("listhop: " + listPath + ": its time stamp could not be kept (" + stamped.reason +
                    "); the file system gives its own");
  } else if (!stamped.ok()) {
    Fail("cannot give the work file the time stamp of " + listPath, stamped);
  }
  dos::Outcome synced = dos::SyncFile(work);
  if (!synced.ok()) Fail("cannot write the work file for " + listPath + " to disk", synced);
  return notes;
}

}  // namespace listhop::replace
