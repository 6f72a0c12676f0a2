// Holds a file open as another program would while listhop runs:
//   hold_file PATH ACCESS SHARE READY STOP
// ACCESS is r or w; SHARE holds r, w and d for the share mode's read,
// write and delete sharing, or is "-" for none. READY is made once the
// file is open; the file is held until STOP exists.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: hold_file PATH ACCESS SHARE READY STOP\n");
    return 2;
  }
  const DWORD access = std::strcmp(argv[2], "w") == 0 ? GENERIC_WRITE : GENERIC_READ;
  DWORD share = 0;
  if (std::strchr(argv[3], 'r') != nullptr) share |= FILE_SHARE_READ;
  if (std::strchr(argv[3], 'w') != nullptr) share |= FILE_SHARE_WRITE;
  if (std::strchr(argv[3], 'd') != nullptr) share |= FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileA(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(ready);
  while (GetFileAttributesA(argv[5]) == INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(file);
  return 0;
}
