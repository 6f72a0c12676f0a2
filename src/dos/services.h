// The operating-system services the rest of Listhop relies on. Each platform
// implements them in one file of its own (services_posix.cc,
// services_win32.cc); no platform header is seen here. Failures of
// text-file operations land in FileStatus, with a line that names the file;
// the others report through their result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/bounded_string.h"

namespace listhop::dos {

// An open file, as the platform knows it; nothing outside this layer looks
// inside.
enum class Handle : std::intptr_t {};
constexpr Handle kNoHandle = Handle{-1};

// Called once at start: a closed standard output must fail a write, not kill us.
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
// noted: reads and writes of list files then fail (FileStatus set), and the
// run stops at its next check. StopSignal gives the signal noted, or 0.
void CatchStopSignals();
int StopSignal();
// The signal's name for the console ("SIGTERM").
std::string SignalName(int signal);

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
// Sets FileStatus for memory that ran out, with a line saying `when`.
void FailOutOfMemory(std::string_view when);
// Closes the handle; a failure sets FileStatus.
void CloseFile(Handle handle);
// Asks the system to start writing `length` bytes from `offset` to disk now.
// Only a hint: a failure (a pipe, say) is left for the sync to report.
void StartWriteback(Handle handle, std::uint64_t offset, std::uint64_t length);

// Paths. Names are UTF-8 on Windows, bytes on POSIX.
bool IsDirectory(const std::string& path);
// The separator written into full paths ("/", or "\" on Windows), and
// whether `c` separates components where the platform reads one ("/"; on
// Windows "\" and "/" alike).
extern const char kPathSeparator;
bool IsSeparator(char c);
// The length of the root that begins an absolute path: "/" on POSIX; "C:\"
// or "\\server\share\" on Windows. 0 for a path that is not absolute.
std::size_t RootLength(std::string_view path);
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
// bytes, with a-z upper-cased; on Windows the UTF-16 units, upper-cased by
// the system's table, letters beyond ASCII included.
std::u32string FoldedName(std::string_view name);
struct Directory;
// The name under which `dir` lists the file that the system opens for
// `name`, which holds no wildcard, where the system takes one name for
// another (on Windows: trailing dots and spaces dropped, an 8.3 short
// name, another letter case). Empty where it opens a name only as written
// (POSIX), or when it finds nothing.
std::string OpenedName(const Directory& dir, const std::string& name);

// A directory that holds lists. Opening it takes the run's exclusive lock
// on it, so two runs never share the work files; where the file system
// cannot lock, a note on standard error says so and the run goes on, but
// takes no work file it finds there for stale.
struct Directory {
  Handle handle = kNoHandle;
  std::string path;  // as opened, ending in the separator; for messages
  bool locked = false;
  // After a failed open: nothing stands under the path (or a part of it is
  // no directory), and the system's reason.
  bool missing = false;
  std::string failure;
};
bool OpenDirectory(const std::string& path, Directory& dir);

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
// What stands under `name` in `dir`, not followed through a symbolic link
// (on Windows a reparse point counts as a link). kHidden: a regular file
// that the hidden or the system attribute keeps out (Windows only).
enum class FileKind { kNone, kRegular, kDirectory, kLink, kHidden, kOther };
FileKind KindOf(const Directory& dir, const std::string& name);

// A file's identity, and what a list's replacement must carry over and
// shows that it changed. Filled by the platform layer; the cycle passes it on.
// On Windows `device` is the volume's serial number, `inode` the file index
// and `mode` the attributes; the stamps count from 1601 in 100 ns steps
// there, which seconds and nanoseconds hold exactly.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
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

// Each of the following sets FileStatus, with a line naming the file, when
// it fails.

// Opens a list in `dir` for reading, never through a link, and only while
// it is a regular file that no other program has open for writing. From
// then on, until the list is closed, a program that opens it for writing
// makes ListInUse true (where the file system tells: elsewhere only
// CheckUnchanged sees what a writer did). On Windows none can open it for
// writing while it is held.
Handle OpenList(const Directory& dir, const std::string& name, FileInfo& info);
// Sets FileStatus, and gives true, when another program opened the list
// for writing since OpenList. That program waits until the list is closed.
bool ListInUse(Handle list, const Directory& dir, const std::string& name);
// Removes whatever stands under `name` and creates a new empty file there;
// `created` identifies it.
Handle CreateWorkFile(const Directory& dir, const std::string& name, FileInfo& created);
// Gives the written work file `work` the list's owner and group where
// permitted, its permissions, access list and extended attributes, and its
// stamp, and puts it on disk. Where the owner or group cannot be kept, the
// set-id bits go and a note says whose the list is now; an attribute that
// may not be set is dropped with a note. An access list that cannot be kept
// fails: a rewrite never widens access.
void FinishWorkFile(Handle work, Handle list, const FileInfo& info, const std::string& listPath);
// Fails when `name` no longer is the file `info` describes: another
// identity, size or modification time. The message names `listPath`.
void CheckUnchanged(const Directory& dir, const std::string& name, const FileInfo& info, const std::string& listPath);
// Fails when `name` no longer names the file `created` identifies.
void CheckStillNames(const Directory& dir, const std::string& name, const FileInfo& created);
// Gives `from` the second name `to`. False, with FileStatus untouched, when
// the file system refuses a second name (no hard links, a file of another
// user under protected hard links); fails when `to` exists.
bool GiveSecondName(const Directory& dir, const std::string& from, const std::string& to);
// Fails when anything stands under `name`: a second name left by a run
// that was stopped.
void CheckNoSecondName(const Directory& dir, const std::string& name);
// Renames `from` to `to` in one step, replacing `to`. Where the system
// replaces no open file (Windows without POSIX semantics), a list held
// open under `to` is let go of first; ListInUse then tells whether a
// program opened it meanwhile, through its second name.
void RenameFile(const Directory& dir, const std::string& from, const std::string& to);
void RemoveFile(const Directory& dir, const std::string& name);
// Gives the file under `name` the stamp `info` holds.
void SetStamp(const Directory& dir, const std::string& name, const FileInfo& info);
// Removes `name` when it still names the file `created` identifies; says
// nothing either way. For work files left by a run that stops.
void RemoveIfStillNames(const Directory& dir, const std::string& name, const FileInfo& created);
void SyncDirectory(const Directory& dir);

}  // namespace listhop::dos
