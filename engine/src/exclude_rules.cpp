#include "engine/exclude_rules.h"

#include <algorithm>

#include "platform/path_form.h"
#include "shared/ascii_case.h"

namespace engine {

namespace {

// Where the bracket expression opening at `open` ends (the index of its ']'), or npos.
size_t BracketEnd(std::string_view pattern, size_t open) {
  size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  // A ']' first in the set is a member, not the end.
  if (i < pattern.size() && pattern[i] == ']') ++i;
  while (i < pattern.size() && pattern[i] != ']') {
    if (pattern[i] == '\\') ++i;
    ++i;
  }
  return i < pattern.size() ? i : std::string_view::npos;
}

bool BracketMatches(std::string_view set, char c) {
  size_t i = 0;
  const bool negate = !set.empty() && (set[0] == '!' || set[0] == '^');
  if (negate) ++i;
  bool found = false;
  bool first = true;
  while (i < set.size()) {
    char low = set[i];
    if (low == '\\' && i + 1 < set.size()) low = set[++i];
    else if (low == ']' && !first) break;
    first = false;
    ++i;
    char high = low;
    if (i + 1 < set.size() && set[i] == '-') {
      high = set[i + 1];
      if (high == '\\' && i + 2 < set.size()) high = set[++i + 1];
      i += 2;
    }
    const auto u = static_cast<unsigned char>(c);
    if (static_cast<unsigned char>(low) <= u && u <= static_cast<unsigned char>(high)) found = true;
  }
  return found != negate;
}

// One pattern element at `p` against the byte `c`; `next` is where the element ends.
bool ElementMatches(std::string_view pattern, size_t p, char c, size_t& next) {
  if (pattern[p] == '?') {
    next = p + 1;
    return true;
  }
  if (pattern[p] == '[') {
    const size_t end = BracketEnd(pattern, p);
    next = end + 1;
    return BracketMatches(pattern.substr(p + 1, end - p - 1), c);
  }
  if (pattern[p] == '\\' && p + 1 < pattern.size()) {
    next = p + 2;
    return pattern[p + 1] == c;
  }
  next = p + 1;
  return pattern[p] == c;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// The brackets close and no '\\' ends the pattern; else the reason.
std::optional<std::string> PatternError(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (++i == pattern.size()) return "an exclusion pattern ending in a lone '\\'";
    } else if (pattern[i] == '[') {
      const size_t end = BracketEnd(pattern, i);
      if (end == std::string_view::npos) return "an exclusion pattern with an unclosed '['";
      i = end;
    }
  }
  return std::nullopt;
}

std::string_view WithoutTrailingSlash(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

// The matcher proper, for a pattern known to be well formed.
bool WellFormedGlobMatch(std::string_view pattern, std::string_view text) {
  size_t p = 0;
  size_t t = 0;
  // Where to resume after the last '*': one more byte swallowed by it.
  size_t star_p = std::string_view::npos;
  size_t star_t = 0;
  while (t < text.size()) {
    size_t next = 0;
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_t = t;
    } else if (p < pattern.size() && ElementMatches(pattern, p, text[t], next)) {
      p = next;
      ++t;
    } else if (star_p != std::string_view::npos) {
      p = star_p;
      t = ++star_t;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool IsGlobPattern(std::string_view rule) { return rule.find_first_of("*?[\\") != std::string_view::npos; }

std::optional<std::string> ExcludeRuleError(std::string_view rule) {
  if (rule.empty()) return "an empty exclusion rule";
  if (rule.size() > ExcludeRules::kMaxRuleBytes) {
    return "an exclusion rule longer than " + std::to_string(ExcludeRules::kMaxRuleBytes) + " bytes";
  }
  if (HasControlCharacter(rule)) return "an exclusion rule holding control characters";
  const char first = rule.front();
  if (rule.find('/') != std::string_view::npos && !platform::IsAbsolutePath(rule) && first != '*' && first != '?' &&
      first != '[') {
    return "an exclusion path that does not begin with '/'";
  }
  return PatternError(rule);
}

std::string NormalizedExcludeRule(std::string_view rule) {
  std::string stored(rule);
  if (!IsGlobPattern(rule) && platform::IsAbsolutePath(rule) && rule.back() != '/') stored.push_back('/');
  return stored;
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
  return !PatternError(pattern) && WellFormedGlobMatch(pattern, text);
}

bool ExcludeRules::Add(std::string_view rule, std::string& error) {
  if (auto why = ExcludeRuleError(rule)) {
    error = *why;
    return false;
  }
  std::string stored = NormalizedExcludeRule(rule);
  if (std::find(rules_.begin(), rules_.end(), stored) != rules_.end()) return true;
  if (rules_.size() >= kMaxRules) {
    error = "more than " + std::to_string(kMaxRules) + " exclusion rules";
    return false;
  }
  if (platform::kNamesIgnoreCase) lowered_rules_.push_back(shared::AsciiLower(stored));
  rules_.push_back(std::move(stored));
  return true;
}

bool ExcludeRules::Remove(std::string_view rule) {
  if (rule.empty()) return false;
  const auto found = std::find(rules_.begin(), rules_.end(), NormalizedExcludeRule(rule));
  if (found == rules_.end()) return false;
  if (platform::kNamesIgnoreCase) lowered_rules_.erase(lowered_rules_.begin() + (found - rules_.begin()));
  rules_.erase(found);
  return true;
}

bool ExcludeRules::Contains(std::string_view rule) const {
  return !rule.empty() && std::find(rules_.begin(), rules_.end(), NormalizedExcludeRule(rule)) != rules_.end();
}

std::optional<std::string> ExcludeRules::Match(std::string_view folder) const {
  // Where names ignore case so do the rules, or "C:/Users/Me/Temp" would let the walk into
  // "c:/users/me/temp". The rule is answered as written.
  std::string lowered_path;
  std::string_view path = WithoutTrailingSlash(folder);
  if (platform::kNamesIgnoreCase) path = lowered_path = shared::AsciiLower(path);
  const std::string with_slash = path == "/" ? std::string(path) : std::string(path) + '/';
  for (size_t i = 0; i < rules_.size(); ++i) {
    const std::string& stored = rules_[i];
    const std::string_view rule = platform::kNamesIgnoreCase ? lowered_rules_[i] : stored;
    if (!IsGlobPattern(rule) && platform::IsAbsolutePath(rule)) {
      // Folder rules end with '/': "/srv/a/" takes "/srv/a/x/" but never "/srv/ab/".
      if (with_slash.starts_with(rule)) return stored;
      continue;
    }
    // The folder and each folder above it: by full path for a pattern with a '/', by name for
    // one without (a name holds no '/').
    const bool by_path = rule.find('/') != std::string::npos;
    for (size_t end = 1; end <= path.size(); ++end) {
      if (end != path.size() && path[end] != '/') continue;
      const std::string_view prefix = path.substr(0, end);
      const std::string_view name = prefix.substr(prefix.rfind('/') + 1);
      if (name.empty()) continue;
      if (WellFormedGlobMatch(rule, by_path ? prefix : name)) return stored;
    }
  }
  return std::nullopt;
}

}  // namespace engine
