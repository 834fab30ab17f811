/*
 * Reads the Schedule section of the settings into the folder list of a scheduled run and applies
 * it to the parsed command line. ScheduledFolders keeps the first non-empty value for each folder
 * number and orders the values by number. ReadScheduledRun adds whether the use-data file opens
 * for reading in the state folder. ApplyScheduledRun then replaces the command's folders and
 * switches UseVelnor on unless that flag was given.
 */
#include "scheduled_run.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/program_folder.h"
#include "shared/ascii_case.h"
#include "shared/use_data_format.h"

namespace cli {

namespace {

constexpr std::string_view kFolderKey = "folder";
// Nine digits at most means 999999999 is the largest number, so number * 10 + digit cannot
// overflow 32 bits.
constexpr size_t kMaxNumberDigits = 9;  // fits 32 bits

// N of a key "FolderN" (any case), else nothing.
std::optional<uint32_t> FolderNumber(std::string_view key) {
  // The key must be longer than "folder", so a bare "Folder" has no number; the prefix is compared
  // in lower case.
  if (key.size() <= kFolderKey.size() || shared::AsciiLower(key.substr(0, kFolderKey.size())) != kFolderKey) {
    return std::nullopt;
  }
  const std::string_view digits = key.substr(kFolderKey.size());
  if (digits.size() > kMaxNumberDigits) return std::nullopt;
  uint32_t number = 0;
  for (const char c : digits) {
    // A sign, space or any other non-digit rejects the whole key.
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number;
}

}  // namespace

std::vector<std::string> ScheduledFolders(const shared::Profile& settings) {
  struct Numbered {
    uint32_t number;
    std::string folder;
  };
  std::vector<Numbered> listed;
  for (const std::string& key : settings.Keys(kScheduleSection)) {
    const auto number = FolderNumber(key);
    if (!number) continue;
    // Only kept entries count as taken: an empty "Folder3" does not block a later non-empty
    // "Folder03", which has the same number.
    const bool taken = std::any_of(listed.begin(), listed.end(), [&](const Numbered& n) { return n.number == *number; });
    std::string folder = settings.Get(kScheduleSection, key).value_or("");
    if (!taken && !folder.empty()) listed.push_back({*number, std::move(folder)});
  }
  std::stable_sort(listed.begin(), listed.end(), [](const Numbered& a, const Numbered& b) { return a.number < b.number; });
  std::vector<std::string> folders;
  for (Numbered& n : listed) folders.push_back(std::move(n.folder));
  return folders;
}

ScheduledRun ReadScheduledRun(const platform::ProgramFolders& folders, const shared::Profile& settings) {
  ScheduledRun run;
  run.folders = ScheduledFolders(settings);
  run.velnor_data =
      platform::ProgramFolder(folders.state).Open(shared::kUseDataFileName, platform::FileAccess::kRead).Valid();
  return run;
}

void ApplyScheduledRun(const ScheduledRun& run, CommandLine& command) {
  command.folders = run.folders;
  if (run.velnor_data && !FlagGiven(command, "use-velnor")) command.options.UseVelnor = true;
}

std::string NoScheduledFoldersText(const std::string& settings_path) {
  return "no folders to stretch on schedule: list them in section Schedule of " + settings_path +
         ", one a line (Folder1=/home/me, Folder2=/srv/data, ...)";
}

}  // namespace cli
