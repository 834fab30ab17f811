#include "engine/exclude_rules_file.h"

#include <optional>
#include <string_view>
#include <utility>

#include "shared/ascii_case.h"
#include "shared/settings_file.h"

namespace engine {

namespace {

std::string RuleKey(size_t index) { return "Rule" + std::to_string(index + 1); }

// N of a key spelled RuleN (any case), N from 1; nothing for other keys.
std::optional<size_t> RuleIndex(std::string_view key) {
  if (key.size() < 5 || key.size() > 12 || shared::AsciiLower(key.substr(0, 4)) != "rule") return std::nullopt;
  size_t index = 0;
  for (const char digit : key.substr(4)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    index = index * 10 + static_cast<size_t>(digit - '0');
  }
  return index == 0 ? std::nullopt : std::optional<size_t>(index);
}

// The stored keys, bounded like the list itself (plus one, so an overlong list is noticed).
std::vector<std::string> StoredRules(const shared::Profile& profile) {
  std::vector<std::string> stored;
  while (stored.size() <= ExcludeRules::kMaxRules) {
    auto value = profile.Get(kExcludeSection, RuleKey(stored.size()));
    if (!value || value->empty()) break;
    stored.push_back(std::move(*value));
  }
  return stored;
}

}  // namespace

ExcludeRules ReadExcludeRules(const std::string& settings_path, std::vector<std::string>& problems) {
  return ReadExcludeRules(shared::ReadProfile(settings_path), problems);
}

ExcludeRules ReadExcludeRules(const shared::Profile& settings, std::vector<std::string>& problems) {
  ExcludeRules rules;
  const std::vector<std::string> stored = StoredRules(settings);
  for (size_t i = 0; i < stored.size(); ++i) {
    std::string error;
    if (!rules.Add(stored[i], error)) problems.push_back(RuleKey(i) + ": " + error);
  }
  return rules;
}

bool WriteExcludeRules(const std::string& settings_path, const ExcludeRules& rules) {
  const std::vector<std::string>& kept = rules.Rules();
  // Under the writer's lock, so a rule another program added meanwhile is counted; every stored
  // RuleN past the new list is blanked, also past a hand-made gap, so none comes back to life
  // when a later list fills the gap.
  return shared::UpdateProfile(settings_path, [&](shared::Profile& profile) {
    for (const std::string& key : profile.Keys(kExcludeSection)) {
      if (RuleIndex(key).value_or(0) > kept.size()) profile.Set(kExcludeSection, key, "");
    }
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].find_first_of("\r\n") != std::string::npos) return false;
      profile.Set(kExcludeSection, RuleKey(i), '"' + kept[i] + '"');
    }
    return true;
  });
}

}  // namespace engine
