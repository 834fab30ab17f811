#include "engine/exclude_rules_file.h"

#include <utility>

#include "shared/settings_file.h"

namespace engine {

namespace {

std::string RuleKey(size_t index) { return "Rule" + std::to_string(index + 1); }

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
  const size_t before = StoredRules(shared::ReadProfile(settings_path)).size();
  std::vector<std::pair<std::string, std::string>> values;
  for (size_t i = 0; i < rules.Rules().size(); ++i) values.emplace_back(RuleKey(i), '"' + rules.Rules()[i] + '"');
  for (size_t i = rules.Rules().size(); i < before; ++i) values.emplace_back(RuleKey(i), "");
  if (values.empty()) return true;
  return shared::WriteProfile(settings_path, kExcludeSection, values);
}

}  // namespace engine
