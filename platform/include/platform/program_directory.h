#pragma once
#include <string>
#include <string_view>

namespace platform {

// Where the programs keep their files; both paths end with '/' and, once located, hold no link.
struct ProgramFolders {
  std::string settings;  // Quobran.ini
  std::string state;     // the log, the use data and its index, caches
};

// What the choice depends on, read once at start.
struct LocationFacts {
  std::string quobran_home;       // $QUOBRAN_HOME, empty when unset
  std::string executable_folder;  // ends with '/'
  bool settings_beside_executable = false;  // a portable copy
  std::string config_home;        // $XDG_CONFIG_HOME
  std::string state_home;         // $XDG_STATE_HOME
  std::string home;               // the user's home folder
};

// $QUOBRAN_HOME for everything; else the executable's folder when a settings file lies beside
// it; else the user's configuration and state folders, each with a "quobran" folder of ours.
// Relative or empty XDG values are ignored, as the XDG rules ask; with neither them nor a home,
// the executable's folder.
ProgramFolders ChooseProgramFolders(const LocationFacts& facts);

// Chooses for this process, creates missing folders (0700) and resolves both paths, so a folder
// that is or lies under a symbolic link works as its target. A folder that cannot be made or
// written is said once on standard error, prefixed by `program`; the program then runs as
// with files it cannot open.
ProgramFolders LocateProgramFolders(std::string_view settings_file_name, std::string_view program);

// A file the user names: its folder resolved now, once, so that later openings may refuse links.
// Unchanged when the folder cannot be resolved.
std::string ResolveFileFolder(const std::string& file_path);

// A folder the user names, by its real path (links resolved now, once) with a trailing '/'; empty
// when it cannot be resolved or is no folder.
std::string ResolveFolder(const std::string& folder);

}  // namespace platform
