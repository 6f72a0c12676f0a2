// Windows implementation of the operating-system services. Names are UTF-8
// inside Listhop and UTF-16 at every call; the bytes of a list are never
// converted. A list is held without FILE_SHARE_WRITE, so no board can open
// it for writing while it is rewritten, and one that has it open for
// writing keeps Listhop out. One run at a time per directory, through a
// named mutex on the directory's identity.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_status.h"
#include "platform/services.h"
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

namespace listhop::platform {

const std::string_view kConsoleLineEnd = "\r\n";
const char kPathSeparator = '\\';
// A message pipe gives what does not fit as ERROR_MORE_DATA: nothing is lost.
const std::size_t kLeastSafeRead = 1;
const bool kDotNamesHidden = false;
const bool kListedNamesOpenAsWritten = false;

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

// The fault a system error code stands for.
Fault FaultOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Fault::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Fault::kExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return Fault::kNotPermitted;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Fault::kInUse;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return Fault::kNotSupported;
    default:
      return Fault::kOther;
  }
}

Result Done() { return {}; }

// Whether the last call of the system failed because the file is deleted
// but still held open (STATUS_DELETE_PENDING, which Windows gives the
// caller as "access denied"); asked of ntdll, found at run time.
bool DeletePending() {
  using LastStatus = LONG(WINAPI*)();
  static const auto lastStatus = reinterpret_cast<LastStatus>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetLastNtStatus")));
  constexpr LONG kDeletePending = static_cast<LONG>(0xC0000056);
  return lastStatus != nullptr && lastStatus() == kDeletePending;
}

// The outcome of a call that failed with `code`, read by the caller at once.
Result Failed(DWORD code) {
  if (code == 0) code = ERROR_GEN_FAILURE;
  Result failed{FaultOf(code), static_cast<int>(code), SystemMessage(code)};
  if (code == ERROR_ACCESS_DENIED && DeletePending()) failed.fault = Fault::kDeletePending;
  return failed;
}

BOOL WINAPI NoteConsoleStop(DWORD event) {
  // A process without a console of its own (started by a service or a
  // scheduler) is told of every user's log-off; it is none of its business.
  if (event == CTRL_LOGOFF_EVENT && GetConsoleWindow() == nullptr) return TRUE;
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
  info.links = data.nNumberOfLinks;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = FileKind::kLink;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = FileKind::kDirectory;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.kind = FileKind::kOther;
  } else {
    info.kind = FileKind::kRegular;
  }
  SplitTicks(Ticks(data.ftLastAccessTime), info.accessSeconds, info.accessNanoseconds);
  SplitTicks(Ticks(data.ftLastWriteTime), info.modifySeconds, info.modifyNanoseconds);
  SplitTicks(Ticks(data.ftCreationTime), info.createSeconds, info.createNanoseconds);
  return info;
}

// The calls of ntdll that name a file relative to a directory's handle,
// found at run time: the program imports from no DLL but Windows' own.
struct Ntdll {
  decltype(&NtCreateFile) createFile = nullptr;
  decltype(&NtSetInformationFile) setInformationFile = nullptr;
  decltype(&RtlNtStatusToDosError) statusToError = nullptr;
};

const Ntdll& Nt() {
  static const Ntdll nt = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto find = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(ntdll, name)); };
    Ntdll found;
    found.createFile = reinterpret_cast<decltype(&NtCreateFile)>(find("NtCreateFile"));
    found.setInformationFile = reinterpret_cast<decltype(&NtSetInformationFile)>(find("NtSetInformationFile"));
    found.statusToError = reinterpret_cast<decltype(&RtlNtStatusToDosError)>(find("RtlNtStatusToDosError"));
    return found;
  }();
  return nt;
}

// The system error code for an NT status, set as the last error too.
DWORD ErrorOfStatus(NTSTATUS status) {
  const DWORD code = Nt().statusToError != nullptr ? Nt().statusToError(status) : ERROR_GEN_FAILURE;
  SetLastError(code);
  return code;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `name` in `dir` through the directory's handle, the name taken as
// written, regardless of case, never through a link or a junction (which
// is opened itself): no path is built, so a directory traded for a link
// or a junction during the run leads it nowhere else. INVALID_HANDLE_VALUE,
// with the last error set, when it fails.
HANDLE OpenIn(const Directory& dir, const std::string& name, ACCESS_MASK access, ULONG share,
              ULONG disposition = FILE_OPEN, ULONG options = 0, ULONG attributes = 0) {
  if (Nt().createFile == nullptr || Nt().statusToError == nullptr) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  std::wstring wide = Wide(name);
  UNICODE_STRING object;
  object.Buffer = wide.data();
  object.Length = object.MaximumLength = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES where;
  InitializeObjectAttributes(&where, &object, OBJ_CASE_INSENSITIVE, Win(dir.handle), nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE file = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      Nt().createFile(&file, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &where, &io, nullptr, attributes, share,
                      disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) {
    ErrorOfStatus(status);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Gives the file that `file` holds the name `to` in `dir`, relative to the
// directory's handle: a rename (`infoClass` 10, or 65 with `flags`) or a
// second name (11). The system's error code, or 0.
DWORD NameIn(HANDLE file, const Directory& dir, const std::string& to, int infoClass, ULONG flags) {
  if (Nt().setInformationFile == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  // FILE_RENAME_INFORMATION and FILE_LINK_INFORMATION, one layout.
  struct Naming {
    ULONG flags;  // ReplaceIfExists in its first byte for classes 10 and 11
    HANDLE root;
    ULONG length;
    WCHAR name[1];
  };
  const std::wstring wide = Wide(to);
  std::vector<std::uint64_t> storage((sizeof(Naming) + wide.size() * sizeof(wchar_t)) / sizeof(std::uint64_t) + 1);
  auto* naming = reinterpret_cast<Naming*>(storage.data());
  naming->flags = flags;
  naming->root = Win(dir.handle);
  naming->length = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), naming->name);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      Nt().setInformationFile(file, &io, naming, static_cast<ULONG>(storage.size() * sizeof(std::uint64_t)),
                              static_cast<FILE_INFORMATION_CLASS>(infoClass));
  return status < 0 ? ErrorOfStatus(status) : 0;
}

// What stands under `name`, not followed through a link: false when
// nothing does or it cannot be opened even to read its attributes.
bool InfoIn(const Directory& dir, const std::string& name, FileInfo& info) {
  HANDLE file = OpenIn(dir, name, 0, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION data;
  bool ok = GetFileInformationByHandle(file, &data) != 0;
  DWORD code = GetLastError();
  CloseHandle(file);
  if (ok) info = InfoOf(data);
  SetLastError(code);
  return ok;
}

// Deletes the file `file` holds (opened with DELETE and the attribute
// rights), read-only or not; a link goes, never its target.
Result DeleteHeld(HANDLE file, const BY_HANDLE_FILE_INFORMATION& data) {
  // A read-only file is deleted only without the attribute.
  FILE_BASIC_INFO basic{};
  const bool readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) {
    basic.FileAttributes = data.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return Result{};
  const DWORD code = GetLastError();
  if (readOnly) {
    basic.FileAttributes = data.dwFileAttributes;
    SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  }
  return Failed(code);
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

bool IsBrokenPipe(int fileStatusCode) {
  return fileStatusCode == ERROR_NO_DATA || fileStatusCode == ERROR_BROKEN_PIPE ||
         fileStatusCode == ERROR_PIPE_NOT_CONNECTED;
}

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1) ++count;
  return count;
}

// A Ctrl-C that the parent disabled for this process stays disabled: the
// handler is then not called for it.
void CatchStopSignals() { SetConsoleCtrlHandler(NoteConsoleStop, TRUE); }

void RestoreStopSignals() { SetConsoleCtrlHandler(NoteConsoleStop, FALSE); }

int StopSignal() { return stopSignal.load(); }

SignalKind KindOfSignal(int signal) {
  switch (signal) {
    case kCtrlC:
      return SignalKind::kCtrlC;
    case kCtrlBreak:
      return SignalKind::kCtrlBreak;
    case kConsoleClosed:
      return SignalKind::kConsoleClosed;
    case kBrokenPipe:
      return SignalKind::kBrokenPipe;
    default:
      return SignalKind::kOther;
  }
}

const int kCutShortCode = ERROR_OPERATION_ABORTED;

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
      const DWORD code = GetLastError();
      SetFileFailure(static_cast<int>(code), FileOp::kWrite, consoleHandle, SystemMessage(code));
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
  DWORD got = 0;
  if (ReadFile(Win(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) return static_cast<long>(got);
  DWORD code = GetLastError();
  // The writer of a pipe is gone, or never came: the end of the input.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) return 0;
  if (code == ERROR_MORE_DATA) return static_cast<long>(got);
  SetFileFailure(static_cast<int>(code), FileOp::kRead, handle, SystemMessage(code));
  return -1;
}

long ReadBlockAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size) {
  // On a handle opened for synchronous access the read waits, and the
  // handle's position ends after the bytes read.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(Win(handle), buffer, static_cast<DWORD>(size), &got, &at)) return static_cast<long>(got);
  DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF) return 0;
  SetFileFailure(static_cast<int>(code), FileOp::kRead, handle, SystemMessage(code));
  return -1;
}
const bool kReadAtKeepsPosition = false;

bool WriteBlock(Handle handle, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    const bool wrote = WriteFile(Win(handle), data, chunk, &written, nullptr) != 0;
    if (!wrote || written == 0) {
      // A write that took nothing and failed in nothing: the disk is full.
      const DWORD code = wrote ? static_cast<DWORD>(ERROR_DISK_FULL) : GetLastError();
      SetFileFailure(static_cast<int>(code), FileOp::kWrite, handle, SystemMessage(code));
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

void CloseFile(Handle handle) {
  if (handle == kNoHandle) return;
  if (!CloseHandle(Win(handle))) {
    const DWORD code = GetLastError();
    SetFileFailure(static_cast<int>(code), FileOp::kClose, handle, SystemMessage(code));
  }
}

void StartWriteback(Handle, std::uint64_t, std::uint64_t) {}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(PathForCall(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The attributes of a reparse point are its own: a dangling link is found.
bool NameExists(const std::string& path) {
  return GetFileAttributesW(PathForCall(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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
  if (name.empty() || name.find_first_of("*?<>\"\\/") != std::string::npos) return {};
  // The file the system opens for the name (another letter case, an 8.3
  // short name), under the name its directory lists it by.
  HANDLE file = OpenIn(dir, name, 0, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return {};
  // The normalized name gives the long name for a short one; where it
  // cannot be had (Wine, for a path beyond MAX_PATH), the name the file
  // system keeps for the open file.
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
  }
  if (length == 0 || length >= path.size()) {
    std::vector<std::uint64_t> storage(64 * 1024 / sizeof(std::uint64_t));
    const auto* named = reinterpret_cast<const FILE_NAME_INFO*>(storage.data());
    length = GetFileInformationByHandleEx(file, FileNameInfo, storage.data(),
                                          static_cast<DWORD>(storage.size() * sizeof(std::uint64_t)))
                 ? named->FileNameLength / sizeof(wchar_t)
                 : 0;
    path.assign(named->FileName, length);
  }
  CloseHandle(file);
  if (length == 0 || length > path.size()) return {};
  path.resize(length);
  const std::size_t slash = path.find_last_of(L'\\');
  return Utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

bool FromCurrentDirectory(std::string_view path) {
  return RootLength(path) == 0 && !(path.size() >= 2 && path[1] == ':') && !(!path.empty() && IsSeparator(path[0]));
}

// The directory is found by its full name once; every later call on a
// name in it goes through this handle (see OpenIn).
bool OpenDirectory(const std::string&, Directory& dir) {
  HANDLE handle = CreateFileW(PathForCall(dir.path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    dir.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
                  code == ERROR_BAD_NETPATH || code == ERROR_INVALID_DRIVE;
    dir.notDirectory = code == ERROR_DIRECTORY;
    dir.failure = SystemMessage(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(handle, &data)) {
    dir.failure = SystemMessage(GetLastError());
    CloseHandle(handle);
    return false;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    dir.notDirectory = true;
    dir.failure = SystemMessage(ERROR_DIRECTORY);
    CloseHandle(handle);
    return false;
  }
  dir.handle = HandleOf(handle);
  return true;
}

Result LockDirectory(const Directory& dir, unsigned waitSeconds) {
  if (directoryMutex == nullptr) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(Win(dir.handle), &data)) return Failed(GetLastError());
    // Named for the directory itself, so that every spelling of its path
    // (a drive, a share, a long or a short name) meets the same lock. Only
    // a global name meets the runs of every session; a run that cannot
    // make one is not locked against them.
    char name[96];
    std::snprintf(name, sizeof name, "Global\\listhop-%08lx-%08lx%08lx",
                  static_cast<unsigned long>(data.dwVolumeSerialNumber),
                  static_cast<unsigned long>(data.nFileIndexHigh), static_cast<unsigned long>(data.nFileIndexLow));
    directoryMutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    if (directoryMutex == nullptr) return Failed(GetLastError());
  }
  const DWORD waited = WaitForSingleObject(directoryMutex, waitSeconds * 1000);
  // An abandoned mutex is one whose run ended without letting go: held now.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return Done();
  if (waited == WAIT_TIMEOUT) return {Fault::kInUse, ERROR_LOCK_VIOLATION, SystemMessage(ERROR_LOCK_VIOLATION)};
  return Failed(GetLastError());
}

// Windows does not tell which process holds a mutex.
Result HolderOfLock(const Directory&, LockHolder&) {
  return {Fault::kNotSupported, ERROR_NOT_SUPPORTED, SystemMessage(ERROR_NOT_SUPPORTED)};
}

void Pause(unsigned milliseconds) {
  constexpr unsigned kStep = 10;
  for (unsigned slept = 0; slept < milliseconds && stopSignal.load() == 0; slept += kStep) Sleep(kStep);
}

namespace {

// The names of the directory, read through its handle a buffer at a time.
struct Search {
  std::vector<std::uint64_t> buffer = std::vector<std::uint64_t>(64 * 1024 / sizeof(std::uint64_t));
  const FILE_ID_BOTH_DIR_INFO* next = nullptr;  // the entry not yet given, or none in the buffer
  HANDLE directory = INVALID_HANDLE_VALUE;
  bool restart = true;
  bool ended = false;
};

// Fills the buffer with the next entries; false at the end or on a
// failure, which `failure` then says.
bool ReadEntries(Search& state, std::string& failure) {
  const auto infoClass = state.restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
  state.restart = false;
  if (GetFileInformationByHandleEx(state.directory, infoClass, state.buffer.data(),
                                   static_cast<DWORD>(state.buffer.size() * sizeof(std::uint64_t)))) {
    state.next = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(state.buffer.data());
    return true;
  }
  // The root of an empty drive has no name at all, not even ".".
  const DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES && code != ERROR_FILE_NOT_FOUND) failure = SystemMessage(code);
  state.ended = true;
  return false;
}

}  // namespace

bool StartSearch(const Directory& dir, DirectorySearch& search) {
  // Every name, matched by Listhop on the long name: Windows' own matching
  // also takes 8.3 short names, so "*.LST" would find "notes.lstx".
  auto* state = new Search;
  state->directory = Win(dir.handle);
  search.state = state;
  return true;
}

bool FindNext(DirectorySearch& search, std::string& name) {
  auto* state = static_cast<Search*>(search.state);
  if (state == nullptr) return false;
  for (;;) {
    // A directory read only in part leaves lists out unseen: a failure is said.
    if (state->next == nullptr && (state->ended || !ReadEntries(*state, search.failure))) return false;
    const FILE_ID_BOTH_DIR_INFO* entry = state->next;
    state->next = entry->NextEntryOffset == 0 ? nullptr
                                              : reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(
                                                    reinterpret_cast<const char*>(entry) + entry->NextEntryOffset);
    std::wstring_view found(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
    if (found == L"." || found == L"..") continue;
    name = Utf8(found);
    return true;
  }
}

void EndSearch(DirectorySearch& search) {
  delete static_cast<Search*>(search.state);
  search.state = nullptr;
}

FileKind KindOf(const Directory& dir, const std::string& name) {
  FileInfo info;
  if (!InfoIn(dir, name, info)) return FileKind::kNone;
  const DWORD attributes = info.mode;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::kLink;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::kOther;
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) return FileKind::kHidden;
  return FileKind::kRegular;
}

Result OpenForReading(const Directory& dir, const std::string& name, Handle& handle) {
  // No FILE_SHARE_WRITE: a program that has the list open for writing keeps
  // it from being opened, and none can open it for writing until it is
  // closed. FILE_SHARE_DELETE lets the new list be renamed over it.
  HANDLE file = OpenIn(dir, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN,
                       FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
  if (file == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  handle = HandleOf(file);
  return Done();
}

Result InfoOfHandle(Handle handle, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(Win(handle), &data)) return Failed(GetLastError());
  info = InfoOf(data);
  // A named pipe or a device that a name reached is no regular file.
  if (info.kind == FileKind::kRegular && GetFileType(Win(handle)) != FILE_TYPE_DISK) info.kind = FileKind::kOther;
  return Done();
}

Result InfoOfName(const Directory& dir, const std::string& name, FileInfo& info) {
  HANDLE file = OpenIn(dir, name, 0, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  BY_HANDLE_FILE_INFORMATION data;
  FILE_STANDARD_INFO standard{};
  const bool ok = GetFileInformationByHandle(file, &data) != 0;
  const DWORD code = GetLastError();
  // A name that a program still holds after it was deleted: Windows
  // refuses to open it, Wine opens it and says so.
  const bool pending =
      ok && GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending;
  CloseHandle(file);
  if (!ok) return Failed(code);
  if (pending) return {Fault::kDeletePending, ERROR_ACCESS_DENIED, SystemMessage(ERROR_ACCESS_DENIED)};
  info = InfoOf(data);
  return Done();
}

// The share mode of the open is the lease: no program can open the list for
// writing while it is held.
Result BeginLease(Handle) { return Done(); }

bool LeaseBroken(Handle) { return false; }

Result CreateExclusive(const Directory& dir, const std::string& name, Handle& handle) {
  // WRITE_OWNER to give it the list's owner; a plain user may lack it.
  // FILE_SHARE_DELETE alone: no other program reads or writes it, and it
  // can be renamed over the list while it is held.
  HANDLE file = OpenIn(dir, name, GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER, FILE_SHARE_DELETE,
                       FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    file = OpenIn(dir, name, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE, FILE_CREATE,
                  FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL);
  }
  if (file == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  handle = HandleOf(file);
  return Done();
}

Result RemoveName(const Directory& dir, const std::string& name) {
  HANDLE file = OpenIn(dir, name, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  BY_HANDLE_FILE_INFORMATION data;
  const Result removed = GetFileInformationByHandle(file, &data) ? DeleteHeld(file, data) : Failed(GetLastError());
  CloseHandle(file);
  return removed;
}

Result RemoveIfSame(const Directory& dir, const std::string& name, const FileInfo& id) {
  // The file is opened, checked and deleted through one handle, so that
  // nothing put under the name meanwhile is removed.
  HANDLE file = OpenIn(dir, name, DELETE | FILE_WRITE_ATTRIBUTES, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  BY_HANDLE_FILE_INFORMATION data;
  Result outcome;
  if (!GetFileInformationByHandle(file, &data)) {
    outcome = Failed(GetLastError());
  } else if (!SameFile(InfoOf(data), id)) {
    outcome = {Fault::kOtherFile, 0, {}};
  } else {
    outcome = DeleteHeld(file, data);
  }
  CloseHandle(file);
  return outcome;
}

Result GiveSecondName(const Directory& dir, const std::string& from, const std::string& to) {
  HANDLE file = OpenIn(dir, from, 0, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  const DWORD code = file == INVALID_HANDLE_VALUE ? GetLastError() : NameIn(file, dir, to, 11, FALSE);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (code == 0) return Done();
  Result failed = Failed(code);
  switch (failed.code) {
    // No hard links on the file system (FAT, some shares), too many links
    // already, another volume.
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_TOO_MANY_LINKS:
    case ERROR_NOT_SAME_DEVICE:
      failed.fault = Fault::kRefused;
      break;
    default:
      break;
  }
  return failed;
}

namespace {

// The rename with flags of Windows 10 (1809 and later), its flags: replace
// the target, with POSIX semantics (a target held open with
// FILE_SHARE_DELETE, the list, is replaced too), a read-only one as well.
constexpr int kRenameWithFlags = 65;
constexpr int kRename = 10;
constexpr ULONG kReplaceIfExists = 0x1, kPosixSemantics = 0x2, kIgnoreReadOnly = 0x40;

// Sets the attributes of `name` to `attributes`, through a handle of its own.
void SetAttributesIn(const Directory& dir, const std::string& name, DWORD attributes) {
  HANDLE file = OpenIn(dir, name, FILE_WRITE_ATTRIBUTES, kShareAll);
  if (file == INVALID_HANDLE_VALUE) return;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
  CloseHandle(file);
}

}  // namespace

Result RenameOver(const Directory& dir, const std::string& from, const std::string& to) {
  HANDLE source = OpenIn(dir, from, DELETE, kShareAll);
  if (source == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  // Where the system or the file system has no POSIX renames: the plain
  // rename, which replaces no open file, nor a read-only one: the old one
  // loses the attribute for the rename and gets it back when it fails.
  DWORD code = NameIn(source, dir, to, kRenameWithFlags, kReplaceIfExists | kPosixSemantics | kIgnoreReadOnly);
  if (code != 0) {
    FileInfo target;
    const bool readOnly = InfoIn(dir, to, target) && (target.mode & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) SetAttributesIn(dir, to, target.mode & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    code = NameIn(source, dir, to, kRename, TRUE);
    if (code != 0 && readOnly) SetAttributesIn(dir, to, target.mode);
  }
  CloseHandle(source);
  if (code == 0) return Done();
  Result failed = Failed(code);
  // "Access denied" for a file that the runner may delete (a DELETE open
  // of it goes through, or is refused by another handle) comes of a handle
  // held on it, even one that shares everything, or of a delete pending.
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
    HANDLE probe = OpenIn(dir, to, DELETE, kShareAll);
    const DWORD probed = probe == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    if (probed == 0 || probed == ERROR_SHARING_VIOLATION || code == ERROR_SHARING_VIOLATION) {
      failed.fault = Fault::kInUse;
    }
  }
  return failed;
}

// Windows swaps no two names in one step.
// Used only where names are exchanged, which Windows does not do.
Result RenameIfFree(const Directory&, const std::string&, const std::string&) {
  return {Fault::kNotSupported, ERROR_NOT_SUPPORTED, SystemMessage(ERROR_NOT_SUPPORTED)};
}

Result ExchangeNames(const Directory&, const std::string&, const std::string&) {
  return {Fault::kNotSupported, ERROR_NOT_SUPPORTED, SystemMessage(ERROR_NOT_SUPPORTED)};
}

Result ProbeReplace(const Directory& dir, const std::string& name) {
  // A rename over the file opens it for deletion: a handle of another
  // program without FILE_SHARE_DELETE (a plain fopen) refuses that.
  // Any other failure is left for the rename to tell.
  HANDLE file = OpenIn(dir, name, DELETE, kShareAll);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return Done();
  }
  const DWORD code = GetLastError();
  return code == ERROR_SHARING_VIOLATION ? Failed(code) : Done();
}

// The owner is an attribute here (see ReadAttributes).
Result SetOwner(Handle, std::uint32_t, std::uint32_t) {
  return {Fault::kNotSupported, ERROR_NOT_SUPPORTED, SystemMessage(ERROR_NOT_SUPPORTED)};
}

// The attributes that a rewritten list carries over.
const std::uint32_t kKeptModeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                    FILE_ATTRIBUTE_OFFLINE;
const std::uint32_t kOwnerOnlyModeBits = 0;

namespace {

// A file system that keeps no security descriptors (FAT, some shares), or
// not this attribute or stamp.
bool KeepsNone(DWORD code) {
  return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED;
}

Result KeptOrNot(DWORD code) {
  Result failed = Failed(code);
  if (KeepsNone(code)) failed.fault = Fault::kNotSupported;
  return failed;
}

Result SetBasicInfo(Handle handle, FILE_BASIC_INFO& basic) {
  if (SetFileInformationByHandle(Win(handle), FileBasicInfo, &basic, sizeof basic)) return Done();
  return KeptOrNot(GetLastError());
}

}  // namespace

Result SetMode(Handle handle, std::uint32_t mode) {
  // Stamps of 0 stay as they are.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = mode != 0 ? mode : FILE_ATTRIBUTE_NORMAL;
  return SetBasicInfo(handle, basic);
}

Result SetStamps(Handle handle, const FileInfo& info) {
  // Attributes of 0 stay as they are.
  FILE_BASIC_INFO basic{};
  basic.CreationTime = TicksOf(info.createSeconds, info.createNanoseconds);
  basic.LastAccessTime = TicksOf(info.accessSeconds, info.accessNanoseconds);
  basic.LastWriteTime = TicksOf(info.modifySeconds, info.modifyNanoseconds);
  return SetBasicInfo(handle, basic);
}

Result SyncFile(Handle handle) {
  if (FlushFileBuffers(Win(handle))) return Done();
  return Failed(GetLastError());
}

Result CopyRange(Handle, std::uint64_t, std::uint64_t length, Handle, std::uint64_t& copied) {
  copied = 0;
  if (length == 0) return Done();
  return {Fault::kNotSupported, ERROR_NOT_SUPPORTED, SystemMessage(ERROR_NOT_SUPPORTED)};
}

Result SyncDirectory(const Directory& dir) {
  // A directory is flushed through a handle that may write it, opened anew
  // from the run's handle on it, never by its name.
  HANDLE handle = ReOpenFile(Win(dir.handle), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return KeptOrNot(GetLastError());
  const bool flushed = FlushFileBuffers(handle) != 0;
  const DWORD code = GetLastError();
  CloseHandle(handle);
  if (flushed) return Done();
  return KeptOrNot(code);
}

namespace {

// The access list and the owner travel as self-relative security
// descriptors that hold only that part, named as Windows names the parts.
constexpr char kAccessListName[] = "DACL";
constexpr char kOwnerName[] = "OWNER";

Result ReadSecurity(Handle handle, SECURITY_INFORMATION which, std::string& value) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code =
      GetSecurityInfo(Win(handle), SE_FILE_OBJECT, which, nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return KeptOrNot(code);
  const char* bytes = static_cast<const char*>(descriptor);
  value.assign(bytes, GetSecurityDescriptorLength(descriptor));
  LocalFree(descriptor);
  return Done();
}

}  // namespace

Result ReadAttributes(Handle handle, std::vector<Attribute>& attributes) {
  attributes.clear();
  std::string dacl, owner;
  Result read = ReadSecurity(handle, DACL_SECURITY_INFORMATION, dacl);
  if (!read.ok()) return read;
  attributes.push_back({kAccessListName, dacl, AttributeKind::kAccessList});
  read = ReadSecurity(handle, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner);
  if (!read.ok()) return read;
  attributes.push_back({kOwnerName, owner, AttributeKind::kOwner});
  return Done();
}

Result WriteAttribute(Handle handle, const Attribute& attribute) {
  // The descriptor's bytes, aligned for the calls that read them.
  std::vector<std::uint64_t> storage(attribute.value.size() / sizeof(std::uint64_t) + 1);
  std::copy(attribute.value.begin(), attribute.value.end(), reinterpret_cast<char*>(storage.data()));
  PSECURITY_DESCRIPTOR wanted = storage.data();
  // What the file has already (mostly all of it, inherited from the
  // directory or as the runner's own) is not set: setting it needs rights
  // the runner may lack.
  std::string current;
  const bool isAccessList = attribute.kind == AttributeKind::kAccessList;
  const SECURITY_INFORMATION which =
      isAccessList ? DACL_SECURITY_INFORMATION : OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  if (ReadSecurity(handle, which, current).ok() && current == attribute.value) return Done();
  DWORD code;
  if (isAccessList) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
    GetSecurityDescriptorControl(wanted, &control, &revision);
    const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                               : UNPROTECTED_DACL_SECURITY_INFORMATION;
    code = SetSecurityInfo(Win(handle), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr,
                           present ? dacl : nullptr, nullptr);
  } else {
    PSID owner = nullptr, group = nullptr;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorOwner(wanted, &owner, &defaulted);
    GetSecurityDescriptorGroup(wanted, &group, &defaulted);
    code = SetSecurityInfo(Win(handle), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                           group, nullptr, nullptr);
  }
  return code == ERROR_SUCCESS ? Done() : KeptOrNot(code);
}

// The work file's access list is always replaced, never removed.
Result RemoveAttribute(Handle, const Attribute&) {
  return {Fault::kNotSupported, ERROR_NOT_SUPPORTED, SystemMessage(ERROR_NOT_SUPPORTED)};
}

// The owner is no number here.
std::string UserName(std::uint32_t) { return {}; }
std::string GroupName(std::uint32_t) { return {}; }

}  // namespace listhop::platform
