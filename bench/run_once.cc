// Runs a program once and prints its wall time in seconds and its peak
// resident memory in KiB, taken from wait4, so no extra tool is needed.
//
//   run_once [-i INPUT] [-o OUTPUT] PROGRAM [ARGUMENT...]
//
// Standard input comes from INPUT (default /dev/null), standard output goes
// to OUTPUT (default /dev/null); standard error stays. Exits non-zero when
// the program cannot be started or does not exit with 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = "/dev/null";
  const char* output = "/dev/null";
  int first = 1;
  while (first + 1 < argc && (std::strcmp(argv[first], "-i") == 0 || std::strcmp(argv[first], "-o") == 0)) {
    (argv[first][1] == 'i' ? input : output) = argv[first + 1];
    first += 2;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: run_once [-i INPUT] [-o OUTPUT] PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  int in = open(input, O_RDONLY | O_CLOEXEC);
  int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) {
    std::perror(in < 0 ? input : output);
    return 2;
  }

  double start = Now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    execvp(argv[first], argv + first);
    std::perror(argv[first]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 2;
  }
  double seconds = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run_once: %s failed (status %d)\n", argv[first], status);
    return 1;
  }
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  return 0;
}
