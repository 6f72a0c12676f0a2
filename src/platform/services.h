// The operating-system services the rest of Listhop relies on, as
// primitives: each does one system thing and says what happened. Each
// platform implements them in one file of its own (services_posix.cc,
// services_win32.cc); no platform header is seen here, and no message a
// user reads is made here, apart from the system's own error text. Reads,
// writes and closes leave a failure in FileStatus; the others report
// through their result. A test may link a fake of them in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/bounded_string.h"

namespace listhop::platform {

// An open file, as the platform knows it; nothing outside this layer looks
// inside.
enum class Handle : std::intptr_t {};
constexpr Handle kNoHandle = Handle{-1};

// Called once at start: a closed standard output, or a file grown past the
// size limit, must fail a write, not kill us.
void StartProcess();
// The command-line parameters after the program's name, as the platform
// splits them; on Windows from the wide command line, as UTF-8.
std::vector<std::string> CommandLineParameters(int argc, char** argv);
[[noreturn]] void Terminate(int exitCode);
// Ends the process by `signalNumber` with its default action, as a program
// that does not catch it ends: the caller's shell sees that signal.
[[noreturn]] void EndBySignal(int signalNumber);
// The signal of a write into a pipe that nobody reads any more.
extern const int kBrokenPipeSignal;
// True for the FileStatus code of such a write.
bool IsBrokenPipe(int fileStatusCode);
// The processors this process may run on (at least 1).
unsigned UsableProcessors();

// Ctrl-C, a hang-up or a termination request. Once caught, they are only
// noted, and the run stops at its next check (the text files fail their
// reads and writes once one is noted). A signal that was ignored when the
// process started (nohup, a shell's trap '') stays ignored. StopSignal
// gives the signal noted, or 0.
void CatchStopSignals();
int StopSignal();
// Gives the stop signals that were caught their default actions again, for
// the end of a run that has nothing left to undo.
void RestoreStopSignals();
// Which signal a number is, for the words the layer above shows: the POSIX
// signals, and the console events of Windows.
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
// The system's code for an operation cut short (EINTR, ERROR_OPERATION_ABORTED),
// for a FileStatus failure that no call of the system gave.
extern const int kCutShortCode;

// Environment: the name is cut to 31 characters and upper-cased; a missing
// variable is empty; the value is cut to 255 characters.
text::Line LookupEnv(std::string_view name);

// Console. One call is one write statement and goes out at once.
void ConsoleWrite(std::string_view text);
void ConsoleUseErrorOutput();
// A short note on standard error, outside the console and FileStatus, as
// one line: bytes 0 to 31 and 127 of `text` show as "?".
void WarnOnErrorOutput(std::string_view text);
extern const std::string_view kConsoleLineEnd;

Handle StandardInput();
Handle StandardOutput();

// Bytes read (0 at the end), or -1 after setting FileStatus.
long ReadBlock(Handle handle, char* buffer, std::size_t size);
// A read that asks for fewer bytes than this may lose some (a POSIX packet
// pipe drops the part of a packet that a read has no room for).
extern const std::size_t kLeastSafeRead;
// Writes all bytes or sets FileStatus and gives false.
bool WriteBlock(Handle handle, const char* data, std::size_t size);
// Closes the handle; a failure sets FileStatus.
void CloseFile(Handle handle);
// Asks the system to start writing `length` bytes from `offset` to disk now.
// Only a hint: a failure (a pipe, say) is left for the sync to report.
void StartWriteback(Handle handle, std::uint64_t offset, std::uint64_t length);

// Paths. Names are UTF-8 on Windows, bytes on POSIX.
// Whether the path leads to a directory, walked as OpenDirectory walks it.
bool IsDirectory(const std::string& path);
// Whether anything stands under the path, not followed through a link: a
// dangling symbolic link counts.
bool NameExists(const std::string& path);
// The separator written into full paths ("/", or "\" on Windows), and
// whether `c` separates components where the platform reads one ("/"; on
// Windows "\" and "/" alike).
extern const char kPathSeparator;
bool IsSeparator(char c);
// The length of the root that begins an absolute path: "/" on POSIX; "C:\"
// or "\\server\share\" on Windows. 0 for a path that is not absolute.
std::size_t RootLength(std::string_view path);
// Whether the path is found from the current directory alone: relative,
// and on Windows naming no drive and not beginning with a separator.
bool FromCurrentDirectory(std::string_view path);
// Whether the text names a directory by its form alone: it ends in a
// separator, or (on Windows) it is a bare drive such as "D:".
bool NamesDirectoryByForm(std::string_view path);
// The path with the current directory put before it unless it is absolute
// (on Windows the current directory of the drive it names, or the root of
// the current drive for "\lists"); nothing is cleaned up. Empty when the
// current directory cannot be read.
std::string AnchorPath(std::string_view path);
// Whether a name that begins with "." is hidden, as on POSIX. On Windows
// the attributes hide a file instead.
extern const bool kDotNamesHidden;
// The order of the work list: byte by byte on POSIX; on Windows ordinal,
// regardless of case, as the file system compares names.
bool NameBefore(std::string_view a, std::string_view b);
// A name as the file system tells names apart, for matching: one element
// per character, upper-cased as the file system folds case. On POSIX the
// characters of a UTF-8 name, a byte that is part of none counting as one,
// with a-z upper-cased; on Windows the UTF-16 units, upper-cased by the
// system's table, letters beyond ASCII included.
std::u32string FoldedName(std::string_view name);
struct Directory;
// The name under which `dir` lists the file that the system opens for
// `name`, which holds no wildcard, where the system takes one name for
// another (on Windows: trailing dots and spaces dropped, an 8.3 short
// name, another letter case). Empty where it opens a name only as written
// (POSIX), or when it finds nothing.
std::string OpenedName(const Directory& dir, const std::string& name);
// Whether every name the directory lists opens as it is written (POSIX).
// On Windows a listed name that OpenedName gives back otherwise (one that
// ends in a dot or a blank, made by another system) opens another file or
// none.
extern const bool kListedNamesOpenAsWritten;

// What a file primitive did: done, or the kind of failure, with the
// system's own text for it. The layer above decides what it means and what
// the user reads.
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
  // A symbolic link that neither the runner nor root owns, in a directory
  // that users other than they may write: it may have been put there to
  // lead the run elsewhere, so it is not followed.
  kUntrustedLink,
};
// A directory that holds lists, opened once; every later call on a name in
// it works relative to its handle.
struct Directory {
  Handle handle = kNoHandle;
  std::string path;  // its full name, ending in the separator; for messages
  bool locked = false;
  // After a failed open: nothing stands under the path, or a file stands
  // under it or a part of it; and the system's reason.
  bool missing = false;
  bool notDirectory = false;
  std::string failure;
  // After a walk that stopped: why, the path up to the component it stopped
  // at (through the links it followed), and that component's owner.
  WalkStop stop = WalkStop::kNone;
  std::string stoppedAt;
  std::uint32_t stoppedOwner = 0;
};
// Opens `openPath` (relative to the current directory, or absolute) as
// `dir`, whose `path` the caller has set. On POSIX the path is walked one
// component at a time through handles; a link is followed only where no
// other user could have put it there (WalkStop::kUntrustedLink).
bool OpenDirectory(const std::string& openPath, Directory& dir);
// Takes the run's exclusive lock on the directory, waiting for it up to
// `waitSeconds` (0: not at all); held until the process ends. kInUse:
// another process holds it still.
Result LockDirectory(const Directory& dir, unsigned waitSeconds);
// The process that holds the directory's lock, where the system tells it:
// its number (0 where unknown) and its program's name. kNotSupported where
// the system tells neither (Windows, whose mutex names no holder).
struct LockHolder {
  long pid = 0;
  std::string program;
};
Result HolderOfLock(const Directory& dir, LockHolder& holder);
// Sleeps; a stop signal ends the sleep early.
void Pause(unsigned milliseconds);

struct DirectorySearch {
  void* state = nullptr;
  std::string failure;  // the system's reason, after a failed start or read
};
bool StartSearch(const Directory& dir, DirectorySearch& search);
// The next name in the directory, or false at the end or on a failure.
bool FindNext(DirectorySearch& search, std::string& name);
void EndSearch(DirectorySearch& search);
// A regular file, not followed through a symbolic link; on Windows neither
// hidden nor a system file.
bool IsOrdinaryFile(const Directory& dir, const std::string& name);
// What stands under a name, not followed through a symbolic link (on
// Windows a reparse point counts as a link). kHidden: a regular file that
// the hidden or the system attribute keeps out (Windows only).
enum class FileKind { kNone, kRegular, kDirectory, kLink, kHidden, kOther };
FileKind KindOf(const Directory& dir, const std::string& name);

// A file's identity, and what a list's replacement must carry over and
// shows that it changed. On Windows `device` is the volume's serial number,
// `inode` the file index and `mode` the attributes; the stamps count from
// 1601 in 100 ns steps there, which seconds and nanoseconds hold exactly.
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

// The file primitives. Each does one thing and says what happened.

// Opens a file of `dir` for reading, never through a link and never
// waiting on a FIFO. On Windows no program may open it for writing while it
// is held, and one that has it open for writing makes this kInUse.
Result OpenForReading(const Directory& dir, const std::string& name, Handle& handle);
Result InfoOfHandle(Handle handle, FileInfo& info);
// What stands under the name, not followed through a link; kNotFound when
// nothing does.
Result InfoOfName(const Directory& dir, const std::string& name, FileInfo& info);
// A read lease on a list just opened: from then on, a program that opens
// it for writing breaks the lease. kInUse: a program has it open for
// writing now; kNotSupported: no lease to be had (the file system, a file
// of another user), and no break will be told. On Windows the share mode
// of the open is the lease.
Result BeginLease(Handle list);
// Whether the lease taken on `list` was broken. Never on Windows, where the
// share mode keeps writers out as long as the list is held.
bool LeaseBroken(Handle list);
// Creates a new empty file, readable and writable by its owner alone; never
// through a link, and kExists when anything stands under the name.
Result CreateExclusive(const Directory& dir, const std::string& name, Handle& handle);
Result RemoveName(const Directory& dir, const std::string& name);
// Removes the name only while it names the file `id` identifies;
// kOtherFile or kNotFound leaves it. On POSIX the look and the removal are
// two calls: a rename over the name between them is not seen.
Result RemoveIfSame(const Directory& dir, const std::string& name, const FileInfo& id);
// A second (hard) name for a file. kRefused where the file system gives
// none here (no hard links, another user's file under protected hard
// links, too many links, another device).
Result GiveSecondName(const Directory& dir, const std::string& from, const std::string& to);
// Renames `from` to `to` in one step, replacing `to`, a read-only one too.
// kInUse: a handle on `to` keeps the rename out; where the system replaces
// no open file (Windows without POSIX renames) any handle does, this
// process's own among them.
Result RenameOver(const Directory& dir, const std::string& from, const std::string& to);
// Renames `from` to `to` in one step only while nothing stands under `to`:
// kExists when something does. kNotSupported where the system cannot
// refuse the replace in the same step; then nothing changed.
Result RenameIfFree(const Directory& dir, const std::string& from, const std::string& to);
// Swaps what the two names name, in one step, so that each stays taken
// throughout. kNotSupported where the system or the file system cannot;
// then nothing changed.
Result ExchangeNames(const Directory& dir, const std::string& a, const std::string& b);
// Whether a rename may replace the file under the name: kInUse when another
// program holds it so that it cannot (a Windows handle without delete
// sharing); kNotPermitted when the runner may not (POSIX: another user's
// file in a sticky directory).
Result ProbeReplace(const Directory& dir, const std::string& name);
// The owner and group (POSIX; kNotSupported on Windows, where the owner is
// an attribute). kNoOwner leaves the owner as it is.
constexpr std::uint32_t kNoOwner = 0xFFFFFFFFU;
Result SetOwner(Handle handle, std::uint32_t owner, std::uint32_t group);
// The permission bits (POSIX) or the attributes (Windows) of FileInfo's
// `mode` that a rewritten list keeps, and those that another owner does not
// get (the set-id bits; none on Windows).
extern const std::uint32_t kKeptModeBits;
extern const std::uint32_t kOwnerOnlyModeBits;
Result SetMode(Handle handle, std::uint32_t mode);
// The access and modification stamps, and on Windows the creation stamp.
Result SetStamps(Handle handle, const FileInfo& info);
Result SyncFile(Handle handle);
// Copies `length` bytes of `from`, from `offset` on, to `to` at its
// position, within the system and without moving the position of `from`;
// `copied` counts what went across. kNotSupported, with nothing copied,
// where the system cannot copy between these two files.
Result CopyRange(Handle from, std::uint64_t offset, std::uint64_t length, Handle to, std::uint64_t& copied);
// Writes the directory's entries to disk. kNotPermitted where the runner
// may not open it for that (Windows), kNotSupported where the file system
// has no such flush: the renames' own write-through is then all there is.
Result SyncDirectory(const Directory& dir);

// What a file carries besides its bytes, mode and stamps: extended
// attributes and access lists (POSIX), the access list and the owner
// (Windows). `name` is the system's name for it ("system.posix_acl_access";
// "DACL" and "OWNER" on Windows). An access list is never to be dropped; an owner that cannot
// be set is the runner's; an attribute bound to the old content (a file
// capability, an integrity hash) is not carried over.
enum class AttributeKind : std::uint8_t { kAccessList, kOwner, kTiedToContent, kOther };
struct Attribute {
  std::string name;
  std::string value;
  AttributeKind kind = AttributeKind::kOther;
};
Result ReadAttributes(Handle handle, std::vector<Attribute>& attributes);
Result WriteAttribute(Handle handle, const Attribute& attribute);
Result RemoveAttribute(Handle handle, const Attribute& attribute);

// The names of users and groups, for messages; the number where it has
// none. Empty where owners are no numbers (Windows).
std::string UserName(std::uint32_t uid);
std::string GroupName(std::uint32_t gid);

}  // namespace listhop::platform
