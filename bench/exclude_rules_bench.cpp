// bench_exclude_rules: what the exclusion check adds to the walk of one folder. The baseline,
// measured in the same run, is opening and listing a folder of 20 entries (the walk's own work
// per folder, warm in the cache); the figures are the check of one folder path against 10 and
// against 1,000 rules (half folder paths, half patterns), as a ratio of that baseline.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/exclude_rules.h"
#include "platform/directory_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsPer(int rounds, const auto& work) {
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) work(i);
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

engine::ExcludeRules MakeRules(size_t count) {
  engine::ExcludeRules rules;
  std::string error;
  for (size_t i = 0; rules.Rules().size() < count; ++i) {
    const std::string rule = i % 2 == 0 ? "/srv/data" + std::to_string(i) + "/cache" : "*.tmp" + std::to_string(i);
    rules.Add(rule, error);
  }
  return rules;
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_exclude_rules";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 20; ++i) std::ofstream(folder / ("file" + std::to_string(i))) << "x";
  const std::string listed = folder.string() + "/";
  size_t entries = 0;
  const double listing = SecondsPer(20000, [&](int) {
    platform::DirectoryReader reader;
    platform::DirEntry entry;
    if (reader.Open(listed)) {
      while (reader.Next(entry)) ++entries;
    }
  });
  const std::vector<std::string> paths = {"/home/anna/projects/p17/src/include/detail/",
                                          "/srv/data12/cache/x/", "/home/bob/.cache/thumbnails/large/"};
  size_t matched = 0;
  std::printf("baseline: listing one folder of 20 entries = 1.00 (%zu entries read)\n", entries);
  for (const size_t count : {size_t{10}, size_t{1000}}) {
    const engine::ExcludeRules rules = MakeRules(count);
    const double check = SecondsPer(count > 100 ? 2000 : 200000, [&](int i) {
      matched += rules.Match(paths[static_cast<size_t>(i) % paths.size()]).has_value() ? 1 : 0;
    });
    std::printf("check against %4zu rules: %.3f of the baseline (%zu matched)\n", count, check / listing, matched);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
