// Appends a line to a file every millisecond, as a board that logs to its
// list does: opens it, appends "NEW000123" and closes it each time.
//   append_loop PATH READY STOP
// READY is made once the first line is in; the loop ends when STOP exists,
// and the number of lines appended is printed.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: append_loop PATH READY STOP\n");
    return 2;
  }
  long appended = 0;
  while (GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES) {
    HANDLE file = CreateFileA(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char line[32];
      const int length = std::snprintf(line, sizeof line, "NEW%06ld\r\n", appended);
      DWORD written = 0;
      if (WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr) &&
          written == static_cast<DWORD>(length)) {
        ++appended;
      }
      CloseHandle(file);
      if (appended == 1) CloseHandle(CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    Sleep(1);
  }
  std::printf("%ld\n", appended);
  return 0;
}
