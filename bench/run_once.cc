// Runs a program once and prints its wall time in seconds and its peak
// resident memory in KiB, taken from wait4, so no extra tool is needed.
//
//   run_once [-i INPUT] [-o OUTPUT] [-c CPUS] PROGRAM [ARGUMENT...]
//
// Standard input comes from INPUT (default /dev/null), standard output goes
// to OUTPUT (default /dev/null); standard error stays. CPUS ("3", "4,5",
// "0-3") pins the program to those CPUs; this is done here rather than by
// taskset, whose own peak memory wait4 would report when it is above the
// program's. Exits non-zero when the program cannot be started or does not
// exit with 0.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The CPUs named in a list like "0-3,8"; false if it is malformed.
bool ParseCpus(const char* list, cpu_set_t& cpus) {
  CPU_ZERO(&cpus);
  for (const char* at = list; *at != '\0';) {
    char* end = nullptr;
    long first = std::strtol(at, &end, 10);
    long last = first;
    if (end == at) return false;
    if (*end == '-') {
      at = end + 1;
      last = std::strtol(at, &end, 10);
      if (end == at) return false;
    }
    if (first < 0 || last < first || last >= CPU_SETSIZE) return false;
    for (long cpu = first; cpu <= last; ++cpu) CPU_SET(static_cast<int>(cpu), &cpus);
    if (*end == ',')
      ++end;
    else if (*end != '\0')
      return false;
    at = end;
  }
  return CPU_COUNT(&cpus) > 0;
}

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = "/dev/null";
  const char* output = "/dev/null";
  const char* cpuList = nullptr;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    const std::string_view flag = argv[first];
    if (flag == "-i")
      input = argv[first + 1];
    else if (flag == "-o")
      output = argv[first + 1];
    else if (flag == "-c")
      cpuList = argv[first + 1];
    else
      break;
  }
  cpu_set_t cpus;
  if (first >= argc || (cpuList != nullptr && !ParseCpus(cpuList, cpus))) {
    std::fprintf(stderr, "usage: run_once [-i INPUT] [-o OUTPUT] [-c CPUS] PROGRAM [ARGUMENT...]\n");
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
    if (cpuList != nullptr && sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
      std::perror("sched_setaffinity");
      _exit(127);
    }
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
