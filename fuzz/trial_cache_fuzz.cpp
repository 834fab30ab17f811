// Fuzz target for the trial cache file, which a planted or damaged file may replace: any input
// must parse quickly without a crash, and what parses must be written back byte for byte.
//
// libFuzzer (clang): configure with -DCMAKE_CXX_COMPILER=clang++ -DQUOBRAN_FUZZ=ON and run
// build/tests/fuzz/trial_cache_fuzz fuzz/seeds/trial_cache. Every build replays the seeds as a test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/trial_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bool valid = false;
  const auto entries = engine::ParseTrialCache(input, valid);
  if (!valid && !entries.empty()) std::abort();
  if (valid && engine::FormatTrialCache(entries) != input) std::abort();
  return 0;
}
