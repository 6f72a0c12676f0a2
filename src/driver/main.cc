/*
 * Turns the command line into parameters and starts the run; memory running out inside it ends in
 * an error report.
 */
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "platform/services.h"
#include "report/report.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = listhop::platform::CommandLineParameters(argc, argv);
  // These views point into `words`, which must stay unchanged while the run uses them.
  std::vector<std::string_view> parameters(words.begin(), words.end());
  try {
    listhop::driver::Run(parameters);
  } catch (const std::bad_alloc&) {
    // Whatever a list's replacement made is taken back by now.
    listhop::report::EndWithReport({listhop::report::ErrorCode::kFileOperation, "listhop: out of memory", {}});
  }
}
