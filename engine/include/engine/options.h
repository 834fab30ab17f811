#pragma once
#include <array>
#include <atomic>

namespace engine {

// The eight options that steer the engine's decisions. One template, so the plain value the fronts
// pass around and the engine's shared flags can never list different options.
template <class Flag>
struct OptionFields {
  Flag ExcludeSystem{};
  Flag SmartFile{};
  Flag TryFile{};
  Flag PreserveSystem{};
  Flag DecompWorthy{};
  Flag UseVelnor{};
  Flag Defragment{};
  Flag DefragmentAny{};
  // Deleted for the atomic flags, which are never compared.
  friend bool operator==(const OptionFields&, const OptionFields&) = default;
};

using Options = OptionFields<bool>;
// The engine's copy, read by its thread while the main thread may change it.
using OptionFlags = OptionFields<std::atomic<bool>>;

// One engine option as every front knows it: the settings file (section "Main"), the window's
// option box (which refers to its row) and the command line (--FLAG, --no-FLAG).
struct OptionRow {
  const char* key;
  bool default_value;
  bool Options::*field;
  std::atomic<bool> OptionFlags::*flag;
  const char* cli_flag;
  const char* cli_help;
};

inline constexpr size_t kOptionCount = 8;
// In the order the window hands them to the engine.
extern const std::array<OptionRow, kOptionCount> kOptionRows;

Options DefaultOptions();

}  // namespace engine
