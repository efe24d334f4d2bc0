// kest: everyday PDF and image chores from the console.

#include <string>
#include <vector>

#include "cmd/root.hpp"

#ifndef KEST_VERSION
#define KEST_VERSION "(development build)"
#endif

namespace {
// The build version; release builds set it through the KEST_VERSION build setting.
const char* const version = KEST_VERSION;
}  // namespace

int main(int argc, char** argv) {
  kest::cmd::version = version;
  kest::cmd::Execute(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  return 0;
}
