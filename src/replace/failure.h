// How a list's replacement stops the run.
#pragma once

#include <string>

#include "platform/services.h"

namespace listhop::replace {

// A failure that stops the run with code 7, after what the list's
// replacement made has been taken back as far as it safely can be; `line`
// says what failed and what stands where now. One where `inUse`, another
// program holding or writing the list, stops only that list, which stays
// as it is for the next run.
struct Failure {
  std::string line;
  bool saysState = false;  // the line says what the list holds now
  bool inUse = false;
};
// A stop signal noted at a safe point: the run ends by it, after `line`
// on the console.
struct Stopped {
  std::string line;
};

// The failure of a step, with the system's reason.
[[noreturn]] inline void Fail(const std::string& what, const platform::Result& result) {
  throw Failure{"listhop: " + what + ": " + result.reason};
}

}  // namespace listhop::replace
