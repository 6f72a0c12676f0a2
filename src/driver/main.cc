#include <string_view>
#include <vector>

#include "driver/run.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> parameters(argv + 1, argv + argc);
  listhop::driver::Run(parameters);
}
