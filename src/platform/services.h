// The operating-system services the rest of Listhop relies on, as
// primitives that do one system thing and say what happened. Each platform
// implements them in a file of its own (services_posix.cc,
// services_win32.cc); a test may link a fake in their place. No message a
// user reads is made here, but for the system's own error text.
//
// How a failure travels:
// - A primitive gives it back: a Result with its Fault, or false.
// - Reads, writes and closes leave it pending in FileStatus instead, as a
//   stream does; later reads and writes then do nothing, and the layer
//   above checks the status at its safe points.
// - Above this layer a failure is thrown. replace::Failure and
//   replace::Stopped leave a list's replacement for the loop over the
//   lists, which goes on past a list in use, ends the run by a stop
//   signal, and throws any other failure on as report::RunError; the run's
//   top alone prints that report and ends the process. Memory that runs
//   out while the lists are collected ends the run there, in fixed texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/bounded_string.h"

namespace listhop::platform {

// An open file; nothing outside this layer looks inside.
enum class Handle : std::intptr_t {};
constexpr Handle kNoHandle = Handle{-1};

// Process.
// Called once at start: a closed standard output, or a file grown past the
// size limit, then fails a write instead of killing the process.
void StartProcess();
// The parameters after the program's name; on Windows from the wide
// command line, as UTF-8.
std::vector<std::string> CommandLineParameters(int argc, char** argv);
[[noreturn]] void Terminate(int exitCode);
// Ends the process by the signal's default action, as the shell sees it.
[[noreturn]] void EndBySignal(int signalNumber);
// The signal of a write into a pipe nobody reads, and whether a FileStatus
// code is that write's.
extern const int kBrokenPipeSignal;
bool IsBrokenPipe(int fileStatusCode);
// The processors this process may run on, at least 1.
unsigned UsableProcessors();

// Stop signals: Ctrl-C, a hang-up, a termination request. Once caught they
// are only noted, and the text files fail their reads and writes; a signal
// ignored at start stays ignored. StopSignal gives the one noted, or 0.
void CatchStopSignals();
int StopSignal();
// Gives the caught stop signals their default actions again.
void RestoreStopSignals();
// Which signal a number is: the POSIX ones, or the console events of Windows.
enum class SignalKind : std::uint8_t {
  kSigint,
  kSigterm,
  kSighup,
  kSigpipe,
  kCtrlC,
  kCtrlBreak,
  kConsoleClosed,  // the console window closed, a log-off or a shut-down
  kBrokenPipe,     // Windows: a write into a pipe that nobody reads
  kOther,
};
SignalKind KindOfSignal(int signal);
// The system's code for an operation cut short (EINTR,
// ERROR_OPERATION_ABORTED), for a FileStatus failure no call gave.
extern const int kCutShortCode;

// An environment variable, its name cut to 31 characters and upper-cased,
// its value to 255; empty where unset.
text::Line LookupEnv(std::string_view name);

// Console: each call is one write and goes out at once; a failure is left
// in FileStatus.
void ConsoleWrite(std::string_view text);
void ConsoleUseErrorOutput();
// One line on standard error, outside the console and FileStatus; bytes 0
// to 31 and 127 show as "?".
void WarnOnErrorOutput(std::string_view text);
extern const std::string_view kConsoleLineEnd;

Handle StandardInput();
Handle StandardOutput();

// The bytes read (0 at the end), or -1 with the failure left in FileStatus.
long ReadBlock(Handle handle, char* buffer, std::size_t size);
// A read asking for fewer bytes may lose some (a POSIX packet pipe).
extern const std::size_t kLeastSafeRead;
// Reads at `offset` of a file, as ReadBlock does. On POSIX the handle's own
// position stays where it was, so that one handle serves a reader that
// goes on from there; on Windows it moves past the bytes read.
long ReadBlockAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size);
// Whether ReadBlockAt leaves the handle's position as it was (POSIX).
extern const bool kReadAtKeepsPosition;
// Writes every byte, or gives false with the failure left in FileStatus.
bool WriteBlock(Handle handle, const char* data, std::size_t size);
// A failure is left in FileStatus.
void CloseFile(Handle handle);
// Asks the system to start writing the range to disk: a hint, whose
// failure the sync reports.
void StartWriteback(Handle handle, std::uint64_t offset, std::uint64_t length);

// Paths: UTF-8 on Windows, bytes on POSIX.
// Whether the path leads to a directory, walked as OpenDirectory walks it.
bool IsDirectory(const std::string& path);
// Whether anything stands under the path, a dangling symbolic link too.
bool NameExists(const std::string& path);
// The separator written into paths ("/"; "\" on Windows); what separates
// components where a path is read ("/"; "\" and "/" on Windows).
extern const char kPathSeparator;
bool IsSeparator(char c);
// The length of the root of an absolute path ("/"; "C:\" or
// "\\server\share\" on Windows), 0 for a relative one.
std::size_t RootLength(std::string_view path);
// Whether the path is found from the current directory alone: relative,
// and on Windows with no drive and no leading separator.
bool FromCurrentDirectory(std::string_view path);
// Whether the text names a directory by its form: a trailing separator, or
// on Windows a bare drive ("D:").
bool NamesDirectoryByForm(std::string_view path);
// The path with the current directory (on Windows that of its drive) put
// before it unless absolute, not cleaned up; empty where the current
// directory cannot be read.
std::string AnchorPath(std::string_view path);
// Whether a name beginning with "." is hidden (POSIX; Windows hides by
// attribute).
extern const bool kDotNamesHidden;
// The work list's order: byte by byte on POSIX; on Windows ordinal,
// regardless of case, as the file system compares names.
bool NameBefore(std::string_view a, std::string_view b);
// A name as the file system tells names apart, one element per character,
// upper-cased as it folds case: UTF-8 characters with a-z folded (POSIX),
// UTF-16 units folded by the system's table (Windows).
std::u32string FoldedName(std::string_view name);
struct Directory;
// The name under which `dir` lists the file the system opens for `name`
// where it takes one name for another (Windows: trailing dots and spaces,
// an 8.3 name, another case); empty on POSIX or when nothing is found.
std::string OpenedName(const Directory& dir, const std::string& name);
// Whether every listed name opens as written (POSIX). On Windows one that
// OpenedName gives back otherwise opens another file or none.
extern const bool kListedNamesOpenAsWritten;

// What a file primitive did: done, or the kind of failure with the
// system's code and text. The layer above decides what it means.
enum class Fault : std::uint8_t {
  kNone,
  kNotFound,      // nothing stands under the name
  kExists,        // something stands under the name already
  kRefused,       // the system or the file system does not do this here
  kInUse,         // another program holds the file (an open for writing, a share mode)
  kNotSupported,  // the file system keeps no such thing (owners, modes, attributes)
  kNotPermitted,
  kOtherFile,      // the name names another file than the one given
  kDeletePending,  // deleted, but held open by a program: the name goes when it lets go (Windows)
  kOther,
};
struct Result {
  Fault fault = Fault::kNone;
  int code = 0;        // the system's code
  std::string reason;  // the system's text for it
  bool ok() const { return fault == Fault::kNone; }
};

// Why the walk of a path to a directory stopped short of it.
enum class WalkStop : std::uint8_t {
  kNone,
  kNotDirectory,  // a component is a file, not a directory
  // A symbolic link owned by neither the runner nor root, in a directory
  // that other users may write: it may have been planted, and is not
  // followed.
  kUntrustedLink,
};
// A directory of lists, opened once; the calls on its names work relative
// to its handle.
struct Directory {
  Handle handle = kNoHandle;
  std::string path;  // its full name, ending in the separator; for messages
  bool locked = false;
  // After a failed open: nothing under the path, or a file under it or a
  // part of it; and the system's reason.
  bool missing = false;
  bool notDirectory = false;
  std::string failure;
  // After a walk that stopped: why, the path up to the component it
  // stopped at (through the links followed), and that component's owner.
  WalkStop stop = WalkStop::kNone;
  std::string stoppedAt;
  std::uint32_t stoppedOwner = 0;
};
// Opens `openPath` (relative or absolute) as `dir`, whose `path` the caller
// has set; false with the fields above set. On POSIX the path is walked a
// component at a time, and a link is followed only where no other user
// could have put it.
bool OpenDirectory(const std::string& openPath, Directory& dir);
// Takes the run's lock on the directory, held until the process ends,
// waiting up to `waitSeconds` (0: not at all). kInUse: another holds it.
Result LockDirectory(const Directory& dir, unsigned waitSeconds);
// The process that holds the lock: its number (0 where unknown) and
// program. kNotSupported where the system tells neither (Windows).
struct LockHolder {
  long pid = 0;
  std::string program;
};
Result HolderOfLock(const Directory& dir, LockHolder& holder);
// Sleeps; a stop signal ends the sleep early.
void Pause(unsigned milliseconds);

// A directory listing; false from StartSearch, or at the end of FindNext,
// with `failure` set where the system failed.
struct DirectorySearch {
  void* state = nullptr;
  std::string failure;  // the system's reason
};
bool StartSearch(const Directory& dir, DirectorySearch& search);
bool FindNext(DirectorySearch& search, std::string& name);
void EndSearch(DirectorySearch& search);
// A regular file, not through a link; on Windows neither hidden nor system.
bool IsOrdinaryFile(const Directory& dir, const std::string& name);
// What stands under a name, not through a link (a reparse point is one).
// kHidden: a regular file kept out by the hidden or system attribute
// (Windows).
enum class FileKind { kNone, kRegular, kDirectory, kLink, kHidden, kOther };
FileKind KindOf(const Directory& dir, const std::string& name);

// A file's identity, and what a replacement carries over and shows that it
// changed. On Windows `device` is the volume serial, `inode` the file index,
// `mode` the attributes, and the stamps count 100 ns steps from 1601.
struct FileInfo {
  FileKind kind = FileKind::kNone;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t links = 0;
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::int64_t accessSeconds = 0;
  std::int64_t accessNanoseconds = 0;
  std::int64_t modifySeconds = 0;
  std::int64_t modifyNanoseconds = 0;
  std::int64_t createSeconds = 0;  // Windows only
  std::int64_t createNanoseconds = 0;
};
inline bool SameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

// The file primitives; names are relative to `dir`, and none follows a link.
// Opens for reading, never waiting on a FIFO. On Windows no program may open
// it for writing while held; kInUse: one has it open for writing.
Result OpenForReading(const Directory& dir, const std::string& name, Handle& handle);
Result InfoOfHandle(Handle handle, FileInfo& info);
// kNotFound when nothing stands under the name.
Result InfoOfName(const Directory& dir, const std::string& name, FileInfo& info);
// A read lease on a list just opened, broken by any open for writing.
// kInUse: it is open for writing now; kNotSupported: no lease to be had,
// and no break is told.
// On Windows the open's share mode is the lease.
Result BeginLease(Handle list);
// Whether the lease was broken (never on Windows).
bool LeaseBroken(Handle list);
// A new empty file for its owner alone; kExists when anything stands there.
Result CreateExclusive(const Directory& dir, const std::string& name, Handle& handle);
Result RemoveName(const Directory& dir, const std::string& name);
// Removes the name only while it names the file `id`, else kOtherFile or
// kNotFound. On POSIX a rename between the look and the removal is unseen.
Result RemoveIfSame(const Directory& dir, const std::string& name, const FileInfo& id);
// A second (hard) name; kRefused where none can be had here.
Result GiveSecondName(const Directory& dir, const std::string& from, const std::string& to);
// Renames in one step over `to`, a read-only one too. kInUse: a handle on
// `to` keeps it out (on Windows without POSIX renames, any handle).
Result RenameOver(const Directory& dir, const std::string& from, const std::string& to);
// Renames in one step only while nothing stands under `to`, else kExists;
// kNotSupported, nothing changed, where the system cannot refuse so.
Result RenameIfFree(const Directory& dir, const std::string& from, const std::string& to);
// Swaps what two names name, in one step; kNotSupported, nothing changed,
// where the system cannot.
Result ExchangeNames(const Directory& dir, const std::string& a, const std::string& b);
// Whether a rename may replace the file: kInUse where another program holds
// it so (Windows), kNotPermitted where the runner may not (a sticky
// directory, POSIX).
Result ProbeReplace(const Directory& dir, const std::string& name);
// Owner and group; kNoOwner keeps the owner. kNotSupported on Windows.
constexpr std::uint32_t kNoOwner = 0xFFFFFFFFU;
Result SetOwner(Handle handle, std::uint32_t owner, std::uint32_t group);
// The bits of FileInfo's `mode` a rewritten list keeps (permissions, or
// attributes on Windows), and those another owner does not get (set-id).
extern const std::uint32_t kKeptModeBits;
extern const std::uint32_t kOwnerOnlyModeBits;
Result SetMode(Handle handle, std::uint32_t mode);
// Access and modification stamps, and the creation stamp on Windows.
Result SetStamps(Handle handle, const FileInfo& info);
Result SyncFile(Handle handle);
// Copies `length` bytes of `from` at `offset` to `to` at its position,
// within the system, leaving `from`'s position; `copied` counts them.
// kNotSupported, nothing copied, where the system cannot.
Result CopyRange(Handle from, std::uint64_t offset, std::uint64_t length, Handle to, std::uint64_t& copied);
// Writes the directory's entries to disk. kNotPermitted where it may not be
// opened for that (Windows), kNotSupported where there is no such flush.
Result SyncDirectory(const Directory& dir);

// What a file carries besides bytes, mode and stamps: extended attributes
// and access lists (POSIX), the access list and owner (Windows), by the
// system's name ("system.posix_acl_access"; "DACL", "OWNER"). An access
// list is never dropped, an owner that cannot be set is the runner's, and
// one bound to the old content is not carried over.
enum class AttributeKind : std::uint8_t { kAccessList, kOwner, kTiedToContent, kOther };
struct Attribute {
  std::string name;
  std::string value;
  AttributeKind kind = AttributeKind::kOther;
};
Result ReadAttributes(Handle handle, std::vector<Attribute>& attributes);
Result WriteAttribute(Handle handle, const Attribute& attribute);
Result RemoveAttribute(Handle handle, const Attribute& attribute);

// User and group names for messages, the number where there is none;
// empty on Windows.
std::string UserName(std::uint32_t uid);
std::string GroupName(std::uint32_t gid);

}  // namespace listhop::platform
