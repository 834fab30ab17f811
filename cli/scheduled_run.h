#pragma once
#include <string>
#include <vector>

#include "command_line.h"
#include "platform/program_directory.h"
#include "shared/settings_file.h"

namespace cli {

// quobran-cli --scheduled, as the systemd timer starts it, stretches the folders listed here.
inline constexpr const char* kScheduleSection = "Schedule";

// The values of keys Folder1, Folder2, ... of section Schedule, in the order of their numbers;
// gaps in the numbering do not end the list (removing one line keeps the others). Of two keys with
// the same number the first wins; empty values and other keys are left out.
std::vector<std::string> ScheduledFolders(const shared::Profile& settings);

struct ScheduledRun {
  std::vector<std::string> folders;
  bool velnor_data = false;  // Velnor's use data lies in the state folder
};

// The folder list of the settings (read by the program-folder rules) and whether Velnor's data is
// in the state folder (no links, regular files only).
ScheduledRun ReadScheduledRun(const platform::ProgramFolders& folders, const shared::Profile& settings);

// The folders become the command's; Velnor's data, when there, decides unless the line said
// --no-use-velnor.
void ApplyScheduledRun(const ScheduledRun& run, CommandLine& command);

// Why a scheduled run has nothing to do, and how to give it something.
std::string NoScheduledFoldersText(const std::string& settings_path);

}  // namespace cli
