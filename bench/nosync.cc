// Preloaded to make fsync and fdatasync return at once, so the benchmark
// can tell how much of a run goes to putting files on disk.
#include <unistd.h>

extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
