// Windows implementation of the operating-system services. Names are UTF-8
// inside Listhop and UTF-16 at every call; the bytes of a list are never
// converted. A list is held without FILE_SHARE_WRITE, so no board can open
// it for writing while it is rewritten, and one that has it open for
// writing keeps Listhop out. One run at a time per directory, through a
// named mutex on the directory's identity.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dos/file_status.h"
#include "dos/services.h"
#include "text/printable.h"

// The C runtime expands no wildcard of the command line: the pattern
// reaches Listhop as it was typed.
extern "C" {
int _dowildcard = 0;
}

// The C runtime's splitting of the wide command line (msvcrt.dll).
struct ListhopStartInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int doWildcard, ListhopStartInfo* info);

namespace listhop::dos {

const std::string_view kConsoleLineEnd = "\r\n";
const char kPathSeparator = '\\';
// A message pipe gives what does not fit as ERROR_MORE_DATA: nothing is lost.
const std::size_t kLeastSafeRead = 1;
const bool kDotNamesHidden = false;

namespace {

// The stops, numbered as the C runtime numbers its signals.
constexpr int kCtrlC = 2;
constexpr int kCtrlBreak = 21;
constexpr int kConsoleClosed = 15;
constexpr int kBrokenPipe = 13;

HANDLE Win(Handle handle) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)); }
Handle HandleOf(HANDLE handle) { return static_cast<Handle>(reinterpret_cast<std::intptr_t>(handle)); }

Handle consoleHandle = kNoHandle;
std::atomic<int> stopSignal{0};
std::map<Handle, std::string> handleNames;

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name for a call: a full path of MAX_PATH or more takes the "\\?\"
// form, which has no length limit but is taken as written, so its
// separators are all "\" and doubled ones are made single.
std::wstring PathForCall(const std::string& path) {
  if (path.size() < MAX_PATH - 12 || RootLength(path) == 0 || path.rfind("\\\\?\\", 0) == 0) return Wide(path);
  std::string plain;
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && plain.size() > 2 && plain.back() == '\\') continue;
    plain += c;
  }
  if (plain.rfind("\\\\", 0) == 0) return L"\\\\?\\UNC\\" + Wide(std::string_view(plain).substr(2));
  return L"\\\\?\\" + Wide(plain);
}

std::wstring PathIn(const Directory& dir, const std::string& name) { return PathForCall(dir.path + name); }

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? Utf8(std::wstring_view(buffer, length)) : "error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Records the failure of the call just made, with a line for the user.
void Fail(std::string_view what, DWORD code = GetLastError()) {
  if (code == 0) code = ERROR_GEN_FAILURE;
  SetFileStatus(static_cast<int>(code), "listhop: " + std::string(what) + ": " + SystemMessage(code));
}

std::string HandleName(Handle handle) {
  if (handle == StandardInput()) return "standard input";
  if (handle == StandardOutput()) return "standard output";
  if (handle == HandleOf(GetStdHandle(STD_ERROR_HANDLE))) return "standard error";
  auto found = handleNames.find(handle);
  return found != handleNames.end() ? found->second : "a file";
}

void SetInUse(const std::string& path) {
  SetFileStatus(
      ERROR_SHARING_VIOLATION,
      "listhop: " + path +
          " is in use: another program has it open for writing; it is left as it is, run listhop again later");
}

bool StopRequested(Handle handle) {
  int signal = stopSignal.load();
  if (signal == 0 || handle == StandardInput() || handle == StandardOutput()) return false;
  SetFileStatus(ERROR_OPERATION_ABORTED, "listhop: stopped by " + SignalName(signal));
  return true;
}

BOOL WINAPI NoteConsoleStop(DWORD event) {
  int signal = event == CTRL_C_EVENT ? kCtrlC : event == CTRL_BREAK_EVENT ? kCtrlBreak : kConsoleClosed;
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
  // Windows ends the process once this returns from a close, log-off or
  // shut-down: wait here until the run reaches its safe point and ends it.
  if (signal == kConsoleClosed) Sleep(INFINITE);
  return TRUE;
}

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void SplitTicks(std::int64_t ticks, std::int64_t& seconds, std::int64_t& nanoseconds) {
  seconds = ticks / 10000000;
  nanoseconds = ticks % 10000000 * 100;
}

LARGE_INTEGER TicksOf(std::int64_t seconds, std::int64_t nanoseconds) {
  LARGE_INTEGER value;
  value.QuadPart = seconds * 10000000 + nanoseconds / 100;
  return value;
}

FileInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& data) {
  FileInfo info;
  info.device = data.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.mode = data.dwFileAttributes;
  SplitTicks(Ticks(data.ftLastAccessTime), info.accessSeconds, info.accessNanoseconds);
  SplitTicks(Ticks(data.ftLastWriteTime), info.modifySeconds, info.modifyNanoseconds);
  SplitTicks(Ticks(data.ftCreationTime), info.createSeconds, info.createNanoseconds);
  return info;
}

// What stands under `path`, not followed through a link: false when
// nothing does or it cannot be opened even to read its attributes.
bool InfoAt(const std::wstring& path, FileInfo& info) {
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION data;
  bool ok = GetFileInformationByHandle(file, &data) != 0;
  DWORD code = GetLastError();
  CloseHandle(file);
  if (ok) info = InfoOf(data);
  SetLastError(code);
  return ok;
}

bool SameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

// Removes the file under `path`, read-only or not; a link goes, never its
// target. The system's error code when it fails.
DWORD RemovePath(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  bool linkToDirectory =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (linkToDirectory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) return 0;
  DWORD code = GetLastError();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(path.c_str(), attributes);
  return code;
}

void WriteToConsoleOr(HANDLE handle, std::string_view text) {
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = Wide(text);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written;
  WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Lists let go of before the swap (see RenameFile): their handles are
// closed already. And the second name each list was given.
std::map<Handle, bool> releasedLists;
std::map<std::string, std::string> secondNames;

// The run's lock: a named mutex for the directory's volume and file index,
// held until the process ends.
HANDLE directoryMutex = nullptr;

}  // namespace

std::vector<std::string> CommandLineParameters(int, char**) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  ListhopStartInfo info{0};
  std::vector<std::string> parameters;
  if (__wgetmainargs(&count, &words, &environment, 0, &info) != 0 || words == nullptr) return parameters;
  for (int i = 1; i < count; ++i) parameters.push_back(Utf8(words[i]));
  return parameters;
}

void StartProcess() {
  // A drive that is not ready fails the call; no box asks the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Nothing of the C runtime's text mode may touch a list in filter mode.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  consoleHandle = StandardOutput();
}

void Terminate(int exitCode) { std::exit(exitCode); }

const int kBrokenPipeSignal = kBrokenPipe;

void EndBySignal(int signalNumber) {
  // As Windows ends a console program stopped by Ctrl-C, or a writer whose
  // pipe has no reader any more.
  std::fflush(nullptr);
  ExitProcess(signalNumber == kBrokenPipe ? 0xC000014BU : 0xC000013AU);
}

bool IsBrokenPipe(int fileStatusCode) { return fileStatusCode == ERROR_NO_DATA || fileStatusCode == ERROR_BROKEN_PIPE; }

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

void CatchStopSignals() { SetConsoleCtrlHandler(NoteConsoleStop, TRUE); }

int StopSignal() { return stopSignal.load(); }

std::string SignalName(int signal) {
  switch (signal) {
    case kCtrlC:
      return "Ctrl-C";
    case kCtrlBreak:
      return "Ctrl-Break";
    case kConsoleClosed:
      return "the closing of the console";
    case kBrokenPipe:
      return "a broken pipe";
    default:
      return "signal " + std::to_string(signal);
  }
}

text::Line LookupEnv(std::string_view name) {
  // Windows compares the names regardless of case.
  std::wstring key = Wide(name.substr(0, 31));
  std::wstring value(256, L'\0');
  DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (length >= value.size()) {
    value.resize(length);
    length = GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
  }
  if (length == 0 || length >= value.size()) return text::Line();
  value.resize(length);
  return text::Line(Utf8(value));
}

void ConsoleWrite(std::string_view text) {
  if (FileStatusSet()) return;
  DWORD mode;
  if (GetConsoleMode(Win(consoleHandle), &mode)) {
    // Any name shows rightly on the console; redirected, the bytes are UTF-8.
    std::wstring wide = Wide(text);
    DWORD written = 0;
    if (!WriteConsoleW(Win(consoleHandle), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      Fail("cannot write " + HandleName(consoleHandle));
    }
    return;
  }
  WriteBlock(consoleHandle, text.data(), text.size());
}

void ConsoleUseErrorOutput() { consoleHandle = HandleOf(GetStdHandle(STD_ERROR_HANDLE)); }

void WarnOnErrorOutput(std::string_view text) {
  std::string line = text::Printable(text);
  line += kConsoleLineEnd;
  WriteToConsoleOr(GetStdHandle(STD_ERROR_HANDLE), line);
}

Handle StandardInput() { return HandleOf(GetStdHandle(STD_INPUT_HANDLE)); }
Handle StandardOutput() { return HandleOf(GetStdHandle(STD_OUTPUT_HANDLE)); }

long ReadBlock(Handle handle, char* buffer, std::size_t size) {
  if (StopRequested(handle)) return -1;
  DWORD got = 0;
  if (ReadFile(Win(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) return static_cast<long>(got);
  DWORD code = GetLastError();
  // The writer of a pipe is gone: the end of the input.
  if (code == ERROR_BROKEN_PIPE) return 0;
  if (code == ERROR_MORE_DATA) return static_cast<long>(got);
  Fail("cannot read " + HandleName(handle), code);
  return -1;
}

bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  if (StopRequested(handle)) return false;
  while (size > 0) {
    DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(Win(handle), data, chunk, &written, nullptr) || written == 0) {
      Fail("cannot write " + HandleName(handle),
           written == 0 && GetLastError() == 0 ? ERROR_DISK_FULL : GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

void FailOutOfMemory(std::string_view when) {
  SetFileStatus(ERROR_NOT_ENOUGH_MEMORY, "listhop: out of memory " + std::string(when));
}

void CloseFile(Handle handle) {
  if (handle == kNoHandle) return;
  std::string name = HandleName(handle);
  handleNames.erase(handle);
  if (releasedLists.erase(handle) > 0) return;
  if (!CloseHandle(Win(handle))) Fail("cannot close " + name);
}

void StartWriteback(Handle, std::uint64_t, std::uint64_t) {}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(PathForCall(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::size_t RootLength(std::string_view path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) return 3;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // "\\server\share\", or "\\?\" and what follows it as one root.
    std::size_t at = 2;
    if (path.size() >= 4 && path[2] == '?' && IsSeparator(path[3])) {
      std::string_view rest = path.substr(4);
      if (rest.size() >= 3 && IsDriveLetter(rest[0]) && rest[1] == ':' && IsSeparator(rest[2])) return 7;
      at = 4;
      if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && IsSeparator(rest[3]))
        at = 8;
    }
    for (int parts = 0; parts < 2; ++parts) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return 0;
}

bool NamesDirectoryByForm(std::string_view path) {
  if (path.empty()) return false;
  return IsSeparator(path.back()) || (path.size() == 2 && IsDriveLetter(path[0]) && path[1] == ':');
}

std::string AnchorPath(std::string_view path) {
  std::string text(path);
  // The drive letter as Windows shows it; its case names no other drive.
  if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':' && text[0] >= 'a') {
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  }
  if (RootLength(text) > 0) return text;
  std::wstring buffer(MAX_PATH, L'\0');
  std::string base;
  std::string rest;
  if (text.size() >= 2 && text[1] == ':') {
    // "D:lists": below the current directory of drive D.
    std::wstring drive = Wide(text.substr(0, 2));
    DWORD length = GetFullPathNameW(drive.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length >= buffer.size()) {
      buffer.resize(length);
      length = GetFullPathNameW(drive.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    if (length == 0 || length >= buffer.size()) return {};
    base = Utf8(std::wstring_view(buffer.data(), length));
    rest = text.substr(2);
  } else {
    DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length >= buffer.size()) {
      buffer.resize(length);
      length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length >= buffer.size()) return {};
    base = Utf8(std::wstring_view(buffer.data(), length));
    rest = text;
    // "\lists": from the root of the current drive or share.
    if (!rest.empty() && IsSeparator(rest[0])) {
      base.resize(RootLength(base) > 0 ? RootLength(base) : base.size());
      rest.erase(0, 1);
    }
  }
  if (RootLength(base) == 0) return {};
  if (!IsSeparator(base.back())) base += kPathSeparator;
  return base + rest;
}

bool NameBefore(std::string_view a, std::string_view b) {
  std::wstring wideA = Wide(a), wideB = Wide(b);
  int order = CompareStringOrdinal(wideA.data(), static_cast<int>(wideA.size()), wideB.data(),
                                   static_cast<int>(wideB.size()), TRUE);
  // Names that differ in case alone, on a case-sensitive directory.
  if (order == CSTR_EQUAL) return a < b;
  return order == CSTR_LESS_THAN;
}

std::u32string FoldedName(std::string_view name) {
  const std::wstring wide = Wide(name);
  std::wstring upper(wide.size(), L'\0');
  // The invariant locale without linguistic casing: the file system's rules.
  const int size = static_cast<int>(wide.size());
  if (size == 0 || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), size, nullptr,
                                 nullptr, 0) != size) {
    upper = wide;
  }
  std::u32string folded(upper.size(), U'\0');
  std::transform(upper.begin(), upper.end(), folded.begin(), [](wchar_t c) { return static_cast<char16_t>(c); });
  return folded;
}

std::string OpenedName(const Directory& dir, const std::string& name) {
  // "<", ">" and '"' are wildcards to the search as well; no file name holds them.
  if (name.empty() || name.find_first_of("*?<>\"") != std::string::npos) return {};
  // The search for one name gives the entry the system opens for it, under
  // the name the directory lists.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(PathIn(dir, name).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return {};
  FindClose(find);
  return Utf8(data.cFileName);
}

bool OpenDirectory(const std::string& path, Directory& dir) {
  dir.path = path;
  HANDLE handle = CreateFileW(PathForCall(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION data;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DWORD code = handle == INVALID_HANDLE_VALUE || GetLastError() != 0 ? GetLastError() : ERROR_DIRECTORY;
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      code = ERROR_DIRECTORY;
    }
    dir.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY ||
                  code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE;
    dir.failure = SystemMessage(code);
    return false;
  }
  // Named for the directory itself, so that every spelling of its path
  // (a drive, a share, a long or a short name) meets the same lock.
  char name[96];
  std::snprintf(name, sizeof name, "listhop-%08lx-%08lx%08lx", static_cast<unsigned long>(data.dwVolumeSerialNumber),
                static_cast<unsigned long>(data.nFileIndexHigh), static_cast<unsigned long>(data.nFileIndexLow));
  std::wstring global = L"Global\\" + Wide(name), local = L"Local\\" + Wide(name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, global.c_str());
  if (mutex == nullptr) mutex = CreateMutexW(nullptr, FALSE, local.c_str());
  if (mutex == nullptr) {
    WarnOnErrorOutput("listhop: cannot lock the directory " + path + ": " + SystemMessage(GetLastError()) +
                      "; going on without the lock");
  } else {
    DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited == WAIT_TIMEOUT) {
      WarnOnErrorOutput("listhop: another run is rewriting lists in " + path + "; waiting for it to end");
      waited = WaitForSingleObject(mutex, INFINITE);
    }
    // An abandoned mutex is one whose run ended without letting go: held now.
    dir.locked = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    directoryMutex = mutex;
  }
  dir.handle = HandleOf(handle);
  return true;
}

namespace {

struct Search {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data;
  bool pending = false;  // data holds a name not yet given
};

}  // namespace

bool StartSearch(const Directory& dir, DirectorySearch& search) {
  auto* state = new Search;
  // Every name, matched by Listhop on the long name: Windows' own matching
  // also takes 8.3 short names, so "*.LST" would find "notes.lstx".
  state->find = FindFirstFileExW(PathIn(dir, "*").c_str(), FindExInfoBasic, &state->data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->find == INVALID_HANDLE_VALUE) {
    // The root of an empty drive has no name at all, not even ".".
    DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) {
      search.failure = SystemMessage(code);
      delete state;
      return false;
    }
  }
  state->pending = state->find != INVALID_HANDLE_VALUE;
  search.state = state;
  return true;
}

bool FindNext(DirectorySearch& search, std::string& name) {
  auto* state = static_cast<Search*>(search.state);
  if (state == nullptr || state->find == INVALID_HANDLE_VALUE) return false;
  for (;;) {
    if (!state->pending && !FindNextFileW(state->find, &state->data)) {
      // A directory read only in part leaves lists out unseen.
      DWORD code = GetLastError();
      if (code != ERROR_NO_MORE_FILES) search.failure = SystemMessage(code);
      return false;
    }
    state->pending = false;
    std::wstring_view found(state->data.cFileName);
    if (found == L"." || found == L"..") continue;
    name = Utf8(found);
    return true;
  }
}

void EndSearch(DirectorySearch& search) {
  auto* state = static_cast<Search*>(search.state);
  if (state != nullptr) {
    if (state->find != INVALID_HANDLE_VALUE) FindClose(state->find);
    delete state;
  }
  search.state = nullptr;
}

bool IsOrdinaryFile(const Directory& dir, const std::string& name) { return KindOf(dir, name) == FileKind::kRegular; }

FileKind KindOf(const Directory& dir, const std::string& name) {
  DWORD attributes = GetFileAttributesW(PathIn(dir, name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::kNone;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) return FileKind::kHidden;
  return FileKind::kRegular;
}

Handle OpenList(const Directory& dir, const std::string& name, FileInfo& info) {
  const std::string path = dir.path + name;
  // No FILE_SHARE_WRITE: a program that has the list open for writing keeps
  // it from being opened, and none can open it for writing until it is
  // closed. FILE_SHARE_DELETE lets the new list be renamed over it.
  HANDLE file = CreateFileW(PathIn(dir, name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      SetInUse(path);
    } else {
      Fail("cannot open " + path);
    }
    return kNoHandle;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) {
    Fail("cannot read the status of " + path);
    CloseHandle(file);
    return kNoHandle;
  }
  constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((data.dwFileAttributes & kNotRegular) != 0 || GetFileType(file) != FILE_TYPE_DISK) {
    SetFileStatus(ERROR_INVALID_PARAMETER, "listhop: " + path + " is no longer a regular file; it is left alone");
    CloseHandle(file);
    return kNoHandle;
  }
  info = InfoOf(data);
  handleNames[HandleOf(file)] = path;
  return HandleOf(file);
}

bool ListInUse(Handle list, const Directory& dir, const std::string& name) {
  // Held without FILE_SHARE_WRITE, the list cannot be opened for writing.
  // Once let go of for the swap, a board may have opened it, which is now
  // the old list under its second name: that open keeps ours out.
  const std::string path = dir.path + name;
  auto second = secondNames.find(path);
  if (releasedLists.count(list) == 0 || second == secondNames.end()) return false;
  HANDLE file = CreateFileW(PathForCall(second->second).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
  SetInUse(path);
  return true;
}

Handle CreateWorkFile(const Directory& dir, const std::string& name, FileInfo& created) {
  const std::string path = dir.path + name;
  const std::wstring widePath = PathIn(dir, name);
  // A work file under the name is stale: it, or a link planted there, goes
  // rather than being written through. Without the lock it may be another
  // run's, and stays.
  if (dir.locked) {
    DWORD code = RemovePath(widePath);
    if (code != 0 && code != ERROR_FILE_NOT_FOUND) {
      Fail("cannot remove the old work file " + path, code);
      return kNoHandle;
    }
  }
  HANDLE file = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (!dir.locked && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)) {
      SetFileStatus(static_cast<int>(code), "listhop: the work file " + path +
                                                " is in the way: another run may be rewriting lists here without a "
                                                "lock, or a stopped run left it. Remove it once no run is going, "
                                                "then run again");
    } else {
      Fail("cannot create the work file " + path, code);
    }
    return kNoHandle;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) {
    Fail("cannot read the status of the work file " + path);
    CloseHandle(file);
    DeleteFileW(widePath.c_str());
    return kNoHandle;
  }
  created = InfoOf(data);
  handleNames[HandleOf(file)] = "the work file " + path;
  return HandleOf(file);
}

namespace {

// A file system that keeps no security descriptors (FAT, some shares).
bool KeepsNoSecurity(DWORD code) {
  return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED;
}

// Whether the work file has the access list `dacl` already, as a file made
// in the list's directory mostly has: then it is left as it is.
bool SameAccessList(Handle work, PACL dacl, SECURITY_DESCRIPTOR_CONTROL control) {
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(Win(work), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL currentControl = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &currentControl, &revision);
  bool same = (current == nullptr) == (dacl == nullptr) && ((currentControl ^ control) & SE_DACL_PROTECTED) == 0 &&
              (dacl == nullptr ||
               (current->AclSize == dacl->AclSize &&
                std::equal(reinterpret_cast<const char*>(dacl), reinterpret_cast<const char*>(dacl) + dacl->AclSize,
                           reinterpret_cast<const char*>(current))));
  LocalFree(descriptor);
  return same;
}

// Whether the work file has the owner and group already, as it has when
// the list's owner runs listhop: setting them needs a right it may lack.
bool SameOwners(Handle work, PSID owner, PSID group) {
  PSID currentOwner = nullptr, currentGroup = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(Win(work), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &currentOwner,
                      &currentGroup, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool same = owner != nullptr && group != nullptr && currentOwner != nullptr && currentGroup != nullptr &&
              EqualSid(owner, currentOwner) && EqualSid(group, currentGroup);
  LocalFree(descriptor);
  return same;
}

// Gives the work file the list's access list, and its owner and group where
// permitted. An access list that cannot be kept fails: a rewrite never
// widens access.
void CopySecurity(Handle work, Handle list, const std::string& listPath) {
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = GetSecurityInfo(Win(list), SE_FILE_OBJECT,
                               OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                               &owner, &group, &dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) {
    if (!KeepsNoSecurity(code)) Fail("cannot read the security of " + listPath, code);
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  SECURITY_INFORMATION which =
      DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
  code = SameAccessList(work, dacl, control)
             ? ERROR_SUCCESS
             : SetSecurityInfo(Win(work), SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  if (code != ERROR_SUCCESS && !KeepsNoSecurity(code)) {
    Fail("cannot give the work file the access list of " + listPath + ", so the list is not replaced", code);
  } else if (code == ERROR_SUCCESS) {
    code = SameOwners(work, owner, group)
               ? ERROR_SUCCESS
               : SetSecurityInfo(Win(work), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                                 owner, group, nullptr, nullptr);
    if (code != ERROR_SUCCESS && !KeepsNoSecurity(code)) {
      WarnOnErrorOutput("listhop: " + listPath + ": its owner could not be kept (" + SystemMessage(code) +
                        "); the list now belongs to the user who ran listhop");
    }
  }
  LocalFree(descriptor);
}

// The attributes that a rewritten list carries over.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE;

bool SetBasicInfo(HANDLE file, const FileInfo& info, bool withAttributes) {
  FILE_BASIC_INFO basic{};
  basic.CreationTime = TicksOf(info.createSeconds, info.createNanoseconds);
  basic.LastAccessTime = TicksOf(info.accessSeconds, info.accessNanoseconds);
  basic.LastWriteTime = TicksOf(info.modifySeconds, info.modifyNanoseconds);
  if (withAttributes) {
    DWORD attributes = info.mode & kKeptAttributes;
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  }
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

void FinishWorkFile(Handle work, Handle list, const FileInfo& info, const std::string& listPath) {
  CopySecurity(work, list, listPath);
  if (FileStatusSet()) return;
  // The three stamps and the attributes, read-only and archive among them.
  if (!SetBasicInfo(Win(work), info, true)) {
    Fail("cannot give the work file the time stamps and attributes of " + listPath);
    return;
  }
  if (!FlushFileBuffers(Win(work))) Fail("cannot write the work file for " + listPath + " to disk");
}

void CheckUnchanged(const Directory& dir, const std::string& name, const FileInfo& info, const std::string& listPath) {
  FileInfo now;
  if (!InfoAt(PathIn(dir, name), now)) {
    Fail("cannot read the status of " + dir.path + name);
    return;
  }
  if (!SameFile(now, info) || now.size != info.size || now.modifySeconds != info.modifySeconds ||
      now.modifyNanoseconds != info.modifyNanoseconds) {
    SetFileStatus(ERROR_FILE_INVALID, "listhop: " + listPath + " changed while it was rewritten; it is left as it is");
  }
}

void CheckStillNames(const Directory& dir, const std::string& name, const FileInfo& created) {
  FileInfo now;
  if (!InfoAt(PathIn(dir, name), now) || !SameFile(now, created)) {
    SetFileStatus(ERROR_FILE_INVALID, "listhop: the work file " + dir.path + name +
                                          " was replaced by another program (another run without a lock?); nothing "
                                          "is renamed");
  }
}

namespace {

void SayInTheWay(const Directory& dir, const std::string& name) {
  SetFileStatus(ERROR_FILE_EXISTS, "listhop: " + dir.path + name +
                                       " is in the way, left by a run that was stopped. Every list is whole under "
                                       "its own name; this file is an old version of one of them, or a second name "
                                       "of one (fsutil hardlink list shows it beside that list). Remove it once you "
                                       "no longer need it, then run again");
}

}  // namespace

bool GiveSecondName(const Directory& dir, const std::string& from, const std::string& to) {
  if (CreateHardLinkW(PathIn(dir, to).c_str(), PathIn(dir, from).c_str(), nullptr)) {
    secondNames[dir.path + from] = dir.path + to;
    return true;
  }
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    SayInTheWay(dir, to);
  } else if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    Fail("cannot give " + dir.path + from + " the second name " + dir.path + to, code);
  }
  return false;
}

void CheckNoSecondName(const Directory& dir, const std::string& name) {
  DWORD attributes = GetFileAttributesW(PathIn(dir, name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    SayInTheWay(dir, name);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    Fail("cannot read the status of " + dir.path + name);
  }
}

namespace {

// Windows 10's, which the headers declare only for a later _WIN32_WINNT
// than this build's: the rename with flags, and its flag that replaces a
// read-only file.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameIgnoringReadOnly = 0x40;

// Renames in one step with POSIX semantics, as Windows 10 (1809 and later)
// does on NTFS: a target held open with FILE_SHARE_DELETE, the list, is
// replaced too, and so is a read-only one. False where the system or the
// file system cannot.
bool RenameReplacingOpenFile(const std::wstring& from, const std::wstring& to) {
  HANDLE source =
      CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (source == INVALID_HANDLE_VALUE) return false;
  const std::size_t size = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> storage(size / sizeof(std::uint64_t) + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS | kRenameIgnoringReadOnly;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::copy(to.begin(), to.end(), info->FileName);
  bool renamed = SetFileInformationByHandle(source, kFileRenameInfoEx, info, static_cast<DWORD>(size)) != 0;
  if (renamed) FlushFileBuffers(source);
  CloseHandle(source);
  return renamed;
}

}  // namespace

void RenameFile(const Directory& dir, const std::string& from, const std::string& to) {
  const std::wstring source = PathIn(dir, from);
  const std::wstring target = PathIn(dir, to);
  if (RenameReplacingOpenFile(source, target)) return;
  // Without POSIX semantics no open file is replaced: a list held open is
  // let go of first, and is then open to a board for one call. Its second
  // name shows, after the swap, whether one opened it (ListInUse).
  const std::string targetPath = dir.path + to;
  for (const auto& [handle, name] : handleNames) {
    if (name == targetPath && releasedLists.count(handle) == 0) {
      CloseHandle(Win(handle));
      releasedLists[handle] = true;
      break;
    }
  }
  // Nor is a read-only file replaced: the old one loses the attribute for
  // the rename and gets it back when the rename fails.
  DWORD attributes = GetFileAttributesW(target.c_str());
  bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesW(target.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    if (readOnly) SetFileAttributesW(target.c_str(), attributes);
    Fail("cannot rename " + dir.path + from + " to " + targetPath, code);
  }
}

void RemoveFile(const Directory& dir, const std::string& name) {
  DWORD code = RemovePath(PathIn(dir, name));
  if (code != 0) Fail("cannot remove " + dir.path + name, code);
}

void SetStamp(const Directory& dir, const std::string& name, const FileInfo& info) {
  HANDLE file = CreateFileW(PathIn(dir, name).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE || !SetBasicInfo(file, info, false))
    Fail("cannot give " + dir.path + name + " its time stamp");
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void RemoveIfStillNames(const Directory& dir, const std::string& name, const FileInfo& created) {
  FileInfo now;
  const std::wstring path = PathIn(dir, name);
  if (InfoAt(path, now) && SameFile(now, created)) RemovePath(path);
}

void SyncDirectory(const Directory&) {
  // The renames were written through (MOVEFILE_WRITE_THROUGH).
}

}  // namespace listhop::dos
