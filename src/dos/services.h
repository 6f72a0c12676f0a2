// The operating-system services the rest of Listhop relies on. Each platform
// implements them in one file of its own (services_posix.cc). Failures of
// text-file operations land in FileStatus; the others report through their
// result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/bounded_string.h"

namespace listhop::dos {

using Handle = int;
constexpr Handle kNoHandle = -1;

// Called once at start: a closed standard output must fail a write, not kill us.
void StartProcess();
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
// A read that asks for fewer bytes than this may lose some: a packet pipe
// hands out what was written in packets of up to this size, and drops the
// part of a packet that a read has no room for.
extern const std::size_t kLargestPacket;
// Writes all bytes or sets FileStatus and gives false.
bool WriteBlock(Handle handle, const char* data, std::size_t size);
void CloseHandle(Handle handle);
// Asks the system to start writing `length` bytes from `offset` to disk now.
// Only a hint: a failure (a pipe, say) is left for the sync to report.
void StartWriteback(Handle handle, std::uint64_t offset, std::uint64_t length);

// Paths.
bool IsDirectory(const std::string& path);
// The current directory as a full path, or empty when it cannot be read.
std::string CurrentDirectory();
bool IsAbsolutePath(std::string_view path);
extern const char kPathSeparator;

// A directory that holds lists. Opening it takes the run's exclusive lock
// on it, so two runs never share the work files.
struct Directory {
  Handle handle = kNoHandle;
  std::string path;  // as opened, ending in the separator; for messages
  // After a failed open: nothing stands under the path (or a part of it is
  // no directory), and the system's reason.
  bool missing = false;
  std::string failure;
};
bool OpenDirectory(const std::string& path, Directory& dir);

struct DirectorySearch {
  void* state = nullptr;
};
bool StartSearch(const Directory& dir, DirectorySearch& search);
// The next name in the directory, or false at the end or on a failure.
bool FindNext(DirectorySearch& search, std::string& name);
void EndSearch(DirectorySearch& search);
// A regular file, not followed through a symbolic link.
bool IsOrdinaryFile(const Directory& dir, const std::string& name);
// What stands under `name` in `dir`, not followed through a symbolic link.
enum class FileKind { kNone, kRegular, kDirectory, kLink, kOther };
FileKind KindOf(const Directory& dir, const std::string& name);

// What a list's replacement must carry over, and what shows it changed.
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
};

// Opens a list in `dir` for reading, never through a link, and only while
// it is a regular file.
Handle OpenList(const Directory& dir, const std::string& name, FileInfo& info);
// Removes whatever stands under `name` and creates a new empty file there.
Handle CreateWorkFile(const Directory& dir, const std::string& name);
// Gives the written work file the list's owner, mode and stamp and puts it
// on disk.
void FinishWorkFile(Handle handle, const FileInfo& list);
// Sets FileStatus when `name` no longer is the file `list` describes.
void CheckUnchanged(const Directory& dir, const std::string& name, const FileInfo& list);
// Gives `from` the second name `to`, which must not exist. True when both
// names now stand for the file (a hard link); false when the file was moved
// because the file system has no hard links.
bool GiveSecondName(const Directory& dir, const std::string& from, const std::string& to);
// Renames `from` to `to`; an existing `to` is replaced only when `replace`.
void RenameFile(const Directory& dir, const std::string& from, const std::string& to, bool replace);
void DeleteFile(const Directory& dir, const std::string& name);
void SyncDirectory(const Directory& dir);

}  // namespace listhop::dos
