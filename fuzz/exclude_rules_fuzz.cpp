// Fuzz target for the exclusion rules, which come from a hand-edited settings file and the command
// line: the check of a rule, the glob matcher and the folder match. The input is a rule, a line end
// and a folder path. Any input must end quickly without a crash, and the parts must agree.
//
// libFuzzer (clang): configure with -DCMAKE_CXX_COMPILER=clang++ -DQUOBRAN_FUZZ=ON and run
// build/tests/fuzz/exclude_rules_fuzz fuzz/seeds/exclude_rules. Every build replays the seeds as a test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/exclude_rules.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view rule = input.substr(0, split);
  const std::string_view folder = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  engine::ExcludeRules rules;
  std::string error;
  const bool added = rules.Add(rule, error);
  Require(added == !engine::ExcludeRuleError(rule).has_value());
  Require(added || !error.empty());
  Require(rules.Rules().size() == (added ? 1u : 0u));
  if (!engine::IsGlobPattern(rule)) Require(engine::GlobMatch(rule, folder) == (rule == folder));
  Require(engine::GlobMatch("*", folder));
  const auto match = rules.Match(folder);
  if (match) Require(*match == rules.Rules().front());
  if (added && !engine::IsGlobPattern(rule) && rule.front() == '/') {
    // A folder rule takes its own folder and whatever lies below it.
    Require(rules.Match(std::string(rule) + "/below/").has_value());
  }
  return 0;
}
