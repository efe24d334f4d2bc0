// The libFuzzer entry of one target; the build names the target with KEST_FUZZ_NAME.
#include "tests/fuzz/targets.hpp"

namespace {

kest::fuzz::Target chosenTarget() {
  for (const auto& target : kest::fuzz::kTargets)
    if (target.name == KEST_FUZZ_NAME) return target.run;
  return nullptr;
}

const kest::fuzz::Target kChosen = chosenTarget();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return kChosen(data, size); }
