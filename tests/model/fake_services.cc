// The platform layer of a run under the checker. What touches files goes to
// the checker as a request; the rest (console, paths, signals) is answered
// here as a POSIX system would, without a signal ever arriving.
#include "model/fake_services.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "model/wire.h"
#include "platform/file_status.h"
#include "platform/services.h"

namespace listhop::model {

namespace {

// ConnectToChecker must run before the first primitive that sends a request: until then both
// descriptors are -1, which names no open file.
int toChecker = -1;
int fromChecker = -1;

// Sends one request and waits for its reply, so the run stands still until the checker answers;
// that wait is what lets the checker choose the order of the steps. The conditions are tried from
// left to right, and the first that fails ends the process at once.
Reply Call(const Request& request) {
  Reply reply;
  std::string bytes;
  if (!SendMessage(toChecker, Encode(request)) || !ReceiveMessage(fromChecker, bytes) || !Decode(bytes, reply)) {
    _exit(99);  // the checker is gone: nothing is left to report to
  }
  return reply;
}

// The directory a primitive is given is not sent, since the model has only one. The second name
// stays empty except for a link, rename or exchange.
Request Named(Op op, const std::string& name, const std::string& other = {}) {
  Request r;
  r.op = op;
  r.name = name;
  r.other = other;
  return r;
}

Request OnHandle(Op op, platform::Handle handle) {
  Request r;
  r.op = op;
  r.handle = static_cast<std::int64_t>(handle);
  return r;
}

// Waits for the reply though nothing in it is used, so output takes its place among the steps of
// the schedule like a file call.
void Output(std::string_view text) {
  Request r;
  r.op = Op::kOutput;
  r.data = std::string(text);
  Call(r);
}

// The status travels in the request, while the process itself ends with 0 after the send, unlike
// the 99 of Call. No reply is awaited, and _exit runs no destructors or exit handlers.
[[noreturn]] void Exit(int status) {
  Request r;
  r.op = Op::kExit;
  r.number = static_cast<std::uint64_t>(status);
  SendMessage(toChecker, Encode(r));
  _exit(0);
}

}  // namespace

void ConnectToChecker(int requestFd, int replyFd) {
  toChecker = requestFd;
  fromChecker = replyFd;
}

}  // namespace listhop::model

namespace listhop::platform {

using model::Call;
using model::Named;
using model::OnHandle;
using model::Op;
using model::Reply;
using model::Request;

void StartProcess() {}
// The range starts one past the program name, so argc must be at least 1. With argc 3 the result
// holds argv[1] and argv[2].
std::vector<std::string> CommandLineParameters(int argc, char** argv) { return {argv + 1, argv + argc}; }
void Terminate(int exitCode) { model::Exit(exitCode); }
// Gives the status a shell reports for a process that a signal ended: signal 13 becomes 128 + 13 =
// 141.
void EndBySignal(int signalNumber) { model::Exit(128 + signalNumber); }
const int kBrokenPipeSignal = 13;
bool IsBrokenPipe(int fileStatusCode) { return fileStatusCode == EPIPE; }
unsigned UsableProcessors() { return 1; }

void CatchStopSignals() {}
int StopSignal() { return 0; }
void RestoreStopSignals() {}
SignalKind KindOfSignal(int) { return SignalKind::kOther; }
const int kCutShortCode = EINTR;

// Unlocked runs are told to go on without the lock, so that the model
// explores what that risks.
text::Line LookupEnv(std::string_view name) {
  return name == "LISTHOP_WITHOUT_LOCK" ? text::Line("yes") : text::Line();
}

// Text is dropped once a file status is set. WarnOnErrorOutput has no such test, so a warning is
// still sent then.
void ConsoleWrite(std::string_view text) {
  if (!FileStatusSet()) model::Output(text);
}
void ConsoleUseErrorOutput() {}
// Both outputs reach the checker as the same kind of request, so the prefix tells a warning from
// normal text.
void WarnOnErrorOutput(std::string_view text) { model::Output("[stderr] " + std::string(text) + "\n"); }
const std::string_view kConsoleLineEnd = "\n";

Handle StandardInput() { return Handle{0}; }
Handle StandardOutput() { return Handle{1}; }

// Gives the number of bytes read, 0 at the end, or -1 with the failure recorded. The model hands
// out at most 100 bytes a call, so a caller must not take a short block for the end.
long ReadBlock(Handle handle, char* buffer, std::size_t size) {
  Request r = OnHandle(Op::kReadBlock, handle);
  r.number = size;
  Reply reply = Call(r);
  // Tested apart from the outcome, because for a broken lease the model sets the flag and leaves
  // the outcome ok. Without this test the empty reply would pass for the end of the list.
  if (reply.flag) {
    // A read of a list whose lease broke fails, as the POSIX layer's does.
    SetFileFailure(EBUSY, FileOp::kLeaseBroken, handle);
    return -1;
  }
  if (!reply.outcome.ok()) {
    SetFileFailure(reply.outcome.code, FileOp::kRead, handle, reply.outcome.reason);
    return -1;
  }
  // The copy stays inside the buffer because FileSystem::Perform cuts the data to the size sent in
  // r.number.
  reply.data.copy(buffer, reply.data.size());
  return static_cast<long>(reply.data.size());
}
const std::size_t kLeastSafeRead = 1;
long ReadBlockAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size) {
  Request r = OnHandle(Op::kReadBlockAt, handle);
  r.number = size;
  r.offset = offset;
  Reply reply = Call(r);
  if (!reply.outcome.ok()) {
    SetFileFailure(reply.outcome.code, FileOp::kRead, handle, reply.outcome.reason);
    return -1;
  }
  reply.data.copy(buffer, reply.data.size());
  return static_cast<long>(reply.data.size());
}
const bool kReadAtKeepsPosition = true;
bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  Request r = OnHandle(Op::kWriteBlock, handle);
  r.data.assign(data, size);
  Reply reply = Call(r);
  if (reply.outcome.ok()) return true;
  SetFileFailure(reply.outcome.code, FileOp::kWrite, handle, reply.outcome.reason);
  return false;
}
// Returns nothing, so a failed close shows only in the recorded file failure.
void CloseFile(Handle handle) {
  Reply reply = Call(OnHandle(Op::kCloseFile, handle));
  if (!reply.outcome.ok()) SetFileFailure(reply.outcome.code, FileOp::kClose, handle, reply.outcome.reason);
}
void StartWriteback(Handle, std::uint64_t, std::uint64_t) {}

// Takes just the two spellings of the directory, with and without the final slash. No request is
// sent, so the check is no step of the schedule.
bool IsDirectory(const std::string& path) { return path == "/lists" || path == model::kModelDirectory; }
// The model's runs are given no parameter that names a file by itself.
bool NameExists(const std::string& path) { return IsDirectory(path); }
const char kPathSeparator = '/';
bool IsSeparator(char c) { return c == '/'; }
std::size_t RootLength(std::string_view path) { return !path.empty() && path[0] == '/' ? 1 : 0; }
bool FromCurrentDirectory(std::string_view path) { return RootLength(path) == 0; }
bool NamesDirectoryByForm(std::string_view path) { return !path.empty() && path.back() == '/'; }
// A relative a.txt becomes /lists/a.txt; a path that starts with a slash is kept.
std::string AnchorPath(std::string_view path) {
  if (RootLength(path) > 0) return std::string(path);
  return model::kModelDirectory + std::string(path);
}
const bool kDotNamesHidden = true;
const bool kListedNamesOpenAsWritten = true;
bool NameBefore(std::string_view a, std::string_view b) { return a < b; }
// Folds only the letters a to z, to upper case, so names that differ in the case of other letters
// stay different.
std::u32string FoldedName(std::string_view name) {
  std::u32string folded;
  for (char c : name) folded += static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return folded;
}
std::string OpenedName(const Directory&, const std::string&) { return {}; }

bool OpenDirectory(const std::string& openPath, Directory& dir) {
  if (!IsDirectory(openPath)) {
    dir.missing = true;
    dir.failure = "No such file or directory";
    return false;
  }
  dir.handle = Handle{3};
  return true;
}
// The wait goes as the request's number: with 0 the model refuses a held lock at once, with more
// it blocks the run.
Result LockDirectory(const Directory&, unsigned waitSeconds) {
  Request r;
  r.op = Op::kLockDirectory;
  r.number = waitSeconds;
  return Call(r).outcome;
}
// The model's lock has no holder to name.
Result HolderOfLock(const Directory&, LockHolder&) {
  return {Fault::kNotSupported, ENOSYS, "Function not implemented"};
}
// Sends nothing, so a wait takes no time and adds no step.
void Pause(unsigned) {}

bool StartSearch(const Directory&, DirectorySearch& search) {
  Request r;
  r.op = Op::kStartSearch;
  // A snapshot taken in one step: files that come or go later do not change what FindNext gives.
  // The search owns the list through its state pointer, and EndSearch must free it.
  auto* names = new std::vector<std::string>(Call(r).names);
  search.state = names;
  return true;
}
bool FindNext(DirectorySearch& search, std::string& name) {
  auto* names = static_cast<std::vector<std::string>*>(search.state);
  if (names == nullptr || names->empty()) return false;
  name = names->front();
  names->erase(names->begin());
  return true;
}
void EndSearch(DirectorySearch& search) {
  delete static_cast<std::vector<std::string>*>(search.state);
  // With the pointer reset, a second EndSearch deletes null, which does nothing, and a later
  // FindNext finds no names.
  search.state = nullptr;
}
bool IsOrdinaryFile(const Directory&, const std::string& name) { return Call(Named(Op::kIsOrdinaryFile, name)).flag; }
FileKind KindOf(const Directory&, const std::string& name) {
  return static_cast<FileKind>(Call(Named(Op::kKindOf, name)).number);
}

// The handle is overwritten on failure too, so it means something only when the outcome is ok.
Result OpenForReading(const Directory&, const std::string& name, Handle& handle) {
  Reply reply = Call(Named(Op::kOpenForReading, name));
  handle = static_cast<Handle>(reply.handle);
  return reply.outcome;
}
Result InfoOfHandle(Handle handle, FileInfo& info) {
  Reply reply = Call(OnHandle(Op::kInfoOfHandle, handle));
  info = reply.info;
  return reply.outcome;
}
Result InfoOfName(const Directory&, const std::string& name, FileInfo& info) {
  Reply reply = Call(Named(Op::kInfoOfName, name));
  info = reply.info;
  return reply.outcome;
}
Result BeginLease(Handle list) { return Call(OnHandle(Op::kBeginLease, list)).outcome; }
bool LeaseBroken(Handle list) { return Call(OnHandle(Op::kLeaseBroken, list)).flag; }
Result CreateExclusive(const Directory&, const std::string& name, Handle& handle) {
  Reply reply = Call(Named(Op::kCreateExclusive, name));
  handle = static_cast<Handle>(reply.handle);
  return reply.outcome;
}
Result RemoveName(const Directory&, const std::string& name) { return Call(Named(Op::kRemoveName, name)).outcome; }
// The whole info is sent, but the model compares only its inode number.
Result RemoveIfSame(const Directory&, const std::string& name, const FileInfo& id) {
  Request r = Named(Op::kRemoveIfSame, name);
  r.info = id;
  return Call(r).outcome;
}
Result GiveSecondName(const Directory&, const std::string& from, const std::string& to) {
  return Call(Named(Op::kGiveSecondName, from, to)).outcome;
}
Result RenameOver(const Directory&, const std::string& from, const std::string& to) {
  return Call(Named(Op::kRenameOver, from, to)).outcome;
}
Result RenameIfFree(const Directory&, const std::string& from, const std::string& to) {
  return Call(Named(Op::kRenameIfFree, from, to)).outcome;
}
// Makes no request: an empty range succeeds with 0 copied, and a longer one is refused as not
// supported.
Result CopyRange(Handle, std::uint64_t, std::uint64_t length, Handle, std::uint64_t& copied) {
  copied = 0;
  if (length == 0) return {};
  return {Fault::kNotSupported, ENOSYS, "Function not implemented"};
}
Result ExchangeNames(const Directory&, const std::string& a, const std::string& b) {
  return Call(Named(Op::kExchangeNames, a, b)).outcome;
}
Result ProbeReplace(const Directory&, const std::string& name) { return Call(Named(Op::kProbeReplace, name)).outcome; }
Result SetOwner(Handle handle, std::uint32_t owner, std::uint32_t group) {
  Request r = OnHandle(Op::kSetOwner, handle);
  r.a = owner;
  r.b = group;
  return Call(r).outcome;
}
// Perform applies the same mask to the mode it stores.
const std::uint32_t kKeptModeBits = 07777;
const std::uint32_t kOwnerOnlyModeBits = 06000;
Result SetMode(Handle handle, std::uint32_t mode) {
  Request r = OnHandle(Op::kSetMode, handle);
  r.a = mode;
  return Call(r).outcome;
}
Result SetStamps(Handle handle, const FileInfo& info) {
  Request r = OnHandle(Op::kSetStamps, handle);
  r.info = info;
  return Call(r).outcome;
}
Result SyncFile(Handle handle) { return Call(OnHandle(Op::kSyncFile, handle)).outcome; }
Result SyncDirectory(const Directory&) {
  Request r;
  r.op = Op::kSyncDirectory;
  return Call(r).outcome;
}

// The model's files carry no extended attributes or access lists.
Result ReadAttributes(Handle, std::vector<Attribute>&) {
  return {Fault::kNotSupported, EOPNOTSUPP, "Operation not supported"};
}
Result WriteAttribute(Handle, const Attribute&) {
  return {Fault::kNotSupported, EOPNOTSUPP, "Operation not supported"};
}
Result RemoveAttribute(Handle, const Attribute&) {
  return {Fault::kNotSupported, EOPNOTSUPP, "Operation not supported"};
}

// Only 0 has a name; 1000 gives the text 1000.
std::string UserName(std::uint32_t uid) { return uid == 0 ? "root" : std::to_string(uid); }
std::string GroupName(std::uint32_t gid) { return gid == 0 ? "root" : std::to_string(gid); }

}  // namespace listhop::platform
