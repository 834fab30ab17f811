#pragma once
#include <string>
#include <vector>

#include "engine/exclude_rules.h"
#include "shared/settings_file.h"

namespace engine {

// The rules live in Quobran.ini, section "Exclude", as Rule1, Rule2, ... up to the first key that
// is missing or empty; each value is quoted, so blanks at a folder name's ends survive.
inline constexpr const char* kExcludeSection = "Exclude";

// A rule that is not one (hand-edited) or one past the limit is left out and its reason added to
// `problems`; the others are kept.
ExcludeRules ReadExcludeRules(const std::string& settings_path, std::vector<std::string>& problems);
ExcludeRules ReadExcludeRules(const shared::Profile& settings, std::vector<std::string>& problems);
// Rewrites section "Exclude" only, every other section kept; rules removed since the last write
// leave empty keys, which end the list.
bool WriteExcludeRules(const std::string& settings_path, const ExcludeRules& rules);

}  // namespace engine
