#include <string>
#include <string_view>
#include <vector>

#include "dos/services.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = listhop::dos::CommandLineParameters(argc, argv);
  std::vector<std::string_view> parameters(words.begin(), words.end());
  listhop::driver::Run(parameters);
}
