#pragma once
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/options.h"
#include "platform/compression_choice.h"
#include "platform/program_directory.h"

namespace cli {

struct CommandLine {
  bool help = false;
  bool version = false;
  bool stretch = false;     // a stretch pass: "stretch", or "decompress"
  bool decompress = false;  // the stretch returns every compressed file to plain extents
  bool json = false;
  std::optional<int> by_folder_depth;  // --by-folder[=DEPTH]: folders listed down to DEPTH
  // The folders come from section Schedule of the settings file, not from the command line.
  bool scheduled = false;
  engine::Options options;
  std::vector<std::string> flags_given;  // the option table's flags named on the line, without "--no-"
  std::optional<std::string> log_path;
  bool no_cache = false;  // trials made anew, none kept
  std::optional<platform::CompressionChoice> compression;  // --algorithm; else the settings'

  std::vector<std::string> folders;  // as given
  std::vector<std::string> excludes;  // --exclude, each a well-formed rule, in order
};

// False with `error` set for an unknown word, a missing command, no folder or a bad exclusion rule. The options start
// from `defaults` (the settings file's) and are switched by --FLAG and --no-FLAG of the engine's
// option table.
bool ParseCommandLine(const std::vector<std::string>& arguments, const engine::Options& defaults,
                      CommandLine& parsed, std::string& error);

// Whether the line named --FLAG or --no-FLAG.
inline bool FlagGiven(const CommandLine& parsed, const std::string& flag) {
  return std::find(parsed.flags_given.begin(), parsed.flags_given.end(), flag) != parsed.flags_given.end();
}

// The help text, with one line per engine option.
std::string Usage();
// Where the settings and the state files are, for --help.
std::string FoldersText(const platform::ProgramFolders& folders);

}  // namespace cli
