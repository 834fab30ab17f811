#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/options.h"
#include "platform/program_directory.h"

namespace cli {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool stretch = false;
  engine::Options options;
  std::optional<std::string> log_path;
  std::vector<std::string> folders;  // as given
  std::vector<std::string> excludes;  // --exclude, each a well-formed rule, in order
};

// False with `error` set for an unknown word, a missing command, no folder or a bad exclusion rule. The options start
// from `defaults` (the settings file's) and are switched by --FLAG and --no-FLAG of the engine's
// option table.
bool ParseCommandLine(const std::vector<std::string>& arguments, const engine::Options& defaults,
                      CommandLine& parsed, std::string& error);

// The help text, with one line per engine option.
std::string Usage();
// Where the settings and the state files are, for --help.
std::string FoldersText(const platform::ProgramFolders& folders);

}  // namespace cli
