#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Folders the walk never enters. A rule is either a folder path ("/srv/cache", the folder and
// everything below it) or a glob pattern ('*', '?', "[a-z]", "[!0-9]", '\' quoting the next
// character): one holding a '/' is matched against a folder's full path ("/home/*/Downloads"),
// one without against its name ("node_modules", "*.cache"). '*' also crosses '/', so
// "/home/*/tmp" matches "/home/a/b/tmp" too. A folder is excluded when it or a folder above it
// matches, so a checked folder inside an excluded one is excluded as well. Names compare as the
// file system does: byte for byte, or, where names ignore case (Windows), with ASCII letters in
// either case.
class ExcludeRules {
 public:
  // More would only slow every folder of a walk; a list this long is a mistake, not a wish.
  static constexpr size_t kMaxRules = 1000;
  static constexpr size_t kMaxRuleBytes = 4096;

  // Adds a rule as written (a folder rule gains its trailing '/'); a rule already there is kept
  // once. Nothing is added, and `error` says why, for an empty or overlong rule, control
  // characters, an unclosed '[', a trailing '\', a relative path, or a full list.
  bool Add(std::string_view rule, std::string& error);
  // True when the rule (as Add would store it) was there.
  bool Remove(std::string_view rule);
  bool Contains(std::string_view rule) const;

  // The first rule that excludes `folder` (a full path, with or without its trailing '/'), or
  // nothing.
  std::optional<std::string> Match(std::string_view folder) const;

  const std::vector<std::string>& Rules() const { return rules_; }
  bool Empty() const { return rules_.empty(); }
  friend bool operator==(const ExcludeRules&, const ExcludeRules&) = default;

 private:
  std::vector<std::string> rules_;
  // Where names ignore case, each rule lowered once here rather than at every folder; else empty.
  std::vector<std::string> lowered_rules_;
};

// Why `rule` cannot be a rule, or nothing when it can.
std::optional<std::string> ExcludeRuleError(std::string_view rule);
// The rule as stored: a folder path ends with '/'; a pattern stays as written.
std::string NormalizedExcludeRule(std::string_view rule);
bool IsGlobPattern(std::string_view rule);
// fnmatch without flags: '*' and '?' match any byte, '/' and a leading '.' included. A malformed
// pattern matches nothing.
bool GlobMatch(std::string_view pattern, std::string_view text);

}  // namespace engine
