/*
 * Reads and edits INI-style settings files as a list of raw lines, so lines it does not touch are
 * written back exactly. Profile::Parse splits text into lines. Get, GetInt and Keys find sections
 * and keys ignoring ASCII case, and Set edits a line in place or adds one. UpdateProfile holds the
 * folder lock while it reads the file, applies a change and replaces the file only when the text
 * differs.
 */
#include "shared/settings_file.h"

#include <algorithm>
#include <chrono>

#include "platform/program_folder.h"
#include "shared/ascii_case.h"

namespace shared {

namespace {

using platform::FileAccess;
using platform::FileState;
using platform::ProgramFile;
using platform::ProgramFolder;

// Another program's save holds the lock for milliseconds; a holder that hangs must not hang us.
constexpr auto kLockPatience = std::chrono::seconds(5);

// Strips spaces and tabs at both ends, so an all-blank line gives an empty view.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameName(std::string_view a, std::string_view b) { return AsciiLower(a) == AsciiLower(b); }

// The name of a "[Section]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed[0] != '[') return std::nullopt;
  const std::string_view inner = trimmed.substr(1);
  // Without a closing ']' the rest of the line is the name: "[Main" names section "Main".
  return Trim(inner.substr(0, inner.find(']')));
}

// The key of a "key=value" line, or nothing for comments and lines without '='.
std::optional<std::string_view> KeyName(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // A '[' line is a header even if it holds '=', and ';' lines are comments.
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '[') return std::nullopt;
  const size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(0, equals));
}

// One byte over the bound tells a file that is too large to be ours.
bool ReadBounded(const ProgramFile& file, std::string& text) {
  return file.ReadAll(kMaxSettingsBytes + 1, text) && text.size() <= kMaxSettingsBytes;
}

}  // namespace

Profile Profile::Parse(std::string_view text) {
  Profile profile;
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      // Only the first line's ending sets the newline written back: "a\r\nb\n" is written with
      // "\r\n" after both lines.
      if (first) profile.newline_ = "\r\n";
    }
    first = false;
    profile.lines_.emplace_back(line);
    // A final '\n' leaves no empty last line: "a\nb\n" gives two lines.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return profile;
}

std::optional<Profile::Found> Profile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i]);
    if (!name || !SameName(*name, section)) continue;
    Found found{i, i + 1};
    while (found.end < lines_.size() && !SectionName(lines_[found.end])) ++found.end;
    return found;
  }
  return std::nullopt;
}

std::optional<size_t> Profile::FindKey(const Found& section, std::string_view key) const {
  for (size_t i = section.section_line + 1; i < section.end; ++i) {
    const auto name = KeyName(lines_[i]);
    // The first matching key wins; a later duplicate is never read or changed.
    if (name && SameName(*name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> Profile::Get(std::string_view section, std::string_view key) const {
  const auto found = FindSection(section);
  if (!found) return std::nullopt;
  const auto line = FindKey(*found, key);
  if (!line) return std::nullopt;
  const std::string_view text = lines_[*line];
  // The value is everything after the first '=', trimmed, with one pair of matching quotes
  // removed: ` "a b" ` gives `a b`, while `"a'` is kept as it is.
  std::string_view value = Trim(text.substr(text.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

int32_t Profile::GetInt(std::string_view section, std::string_view key, int32_t fallback) const {
  const auto value = Get(section, key);
  if (!value) return fallback;
  // A missing, non-numeric or out-of-range value gives the fallback.
  return ParseProfileInt(*value).value_or(fallback);
}

std::vector<std::string> Profile::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const auto found = FindSection(section);
  if (!found) return keys;
  for (size_t i = found->section_line + 1; i < found->end; ++i) {
    const auto name = KeyName(lines_[i]);
    if (!name || name->empty()) continue;
    // Names that differ only in case are listed once, in their first spelling; an empty name, as
    // in "=x", is skipped.
    const bool seen = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) { return SameName(key, *name); });
    if (!seen) keys.emplace_back(*name);
  }
  return keys;
}

void Profile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  const auto found = FindSection(section);
  if (!found) {
    // A new section goes at the end, after one blank line unless the last line is already blank.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    // Appended rather than "[" + string: g++ 12 at -O3 warns falsely (-Wrestrict) on the insert at 0.
    std::string header = "[";
    lines_.push_back(std::move(header.append(section).append("]")));
    lines_.push_back(std::move(line));
    return;
  }
  if (const auto at = FindKey(*found, key)) {
    std::string& existing = lines_[*at];
    // The key keeps its own spelling and spacing up to '='. Only the text after '=' is replaced: "
    // Key = 1" set to 2 becomes " Key =2".
    existing.erase(existing.find('=') + 1).append(value);
    return;
  }
  size_t at = found->end;
  while (at > found->section_line + 1 && Trim(lines_[at - 1]).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string Profile::Text() const {
  std::string text;
  for (const std::string& line : lines_) text.append(line).append(newline_);
  return text;
}

std::optional<int32_t> ParseProfileInt(std::string_view value) {
  value = Trim(value);
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Stops once past 2^31, so a long run of digits cannot overflow. 2^31 itself is allowed
    // through for "-2147483648".
    if (magnitude > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  // "+2147483648" passes the loop and is refused here.
  if (result > INT32_MAX || result < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(result);
}

Profile ReadProfile(const std::string& path) {
  std::string name;
  const ProgramFile file = ProgramFolder::Containing(path, name).Open(name, FileAccess::kRead);
  std::string text;
  // A missing or unreadable file gives an empty profile. An oversized one is cut to the bound and
  // read, not refused.
  if (!file.ReadAll(kMaxSettingsBytes + 1, text)) return Profile();
  if (text.size() > kMaxSettingsBytes) text.resize(kMaxSettingsBytes);
  return Profile::Parse(text);
}

bool UpdateProfile(const std::string& path, const std::function<bool(Profile&)>& change) {
  std::string name;
  const ProgramFolder folder = ProgramFolder::Containing(path, name);
  const ProgramFolder::Lock lock = folder.TakeLock(kLockPatience);
  // If the lock is not taken within the patience time, nothing is read or written.
  if (!lock.Held()) return false;

  std::string old_text;
  bool existed = false;
  {
    // Closed before the replacement: Windows refuses to rename over a file held open.
    const ProgramFile old = folder.Open(name, FileAccess::kRead);
    // A link or a foreign object in its place, no access, or a file too large to be ours.
    if (old.State() == FileState::kUnavailable || (old.Valid() && !ReadBounded(old, old_text))) return false;
    existed = old.Valid();
  }

  Profile profile = Profile::Parse(old_text);
  // A change that returns false leaves the file as it was.
  if (!change(profile)) return false;
  const std::string new_text = profile.Text();
  // The write is skipped only for an existing file. A file that was missing is created even when
  // the change adds nothing.
  if (existed && new_text == old_text) return true;
  return folder.Replace(name, new_text);
}

bool WriteProfile(const std::string& path, std::string_view section,
                  const std::vector<std::pair<std::string, std::string>>& values) {
  return UpdateProfile(path, [&](Profile& profile) {
    for (const auto& [key, value] : values) {
      // A CR or LF would become extra lines when the file is read back. The whole change is then
      // refused, so none of the values are written, even those set earlier in the loop.
      if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
        return false;
      }
      profile.Set(section, key, value);
    }
    return true;
  });
}

InformerPosition ReadInformerPosition(const std::string& path, InformerPosition designed) {
  const Profile profile = ReadProfile(path);
  // Each coordinate that is missing or unparsable keeps its designed value on its own.
  return InformerPosition{profile.GetInt(kInformerSection, "WinX", designed.WinX),
                          profile.GetInt(kInformerSection, "WinY", designed.WinY)};
}

bool WriteInformerPosition(const std::string& path, InformerPosition position) {
  return WriteProfile(path, kInformerSection,
                      {{"WinX", std::to_string(position.WinX)}, {"WinY", std::to_string(position.WinY)}});
}

}  // namespace shared
