/*
 * Turns quobran-cli's words into a CommandLine and builds its help text from the engine's option
 * table. ParseCommandLine first looks ahead for --scheduled, because that decides whether a bare
 * word may be a command. It then reads the words in order: --help and --version end parsing at
 * once, --log, --algorithm and --exclude take the next word, and the option table's --FLAG and
 * --no-FLAG set a boolean through a member pointer. The first bare word is the command and the
 * rest are folders, and the closing checks differ for scheduled runs.
 */
#include "command_line.h"

#include <algorithm>
#include "engine/exclude_rules.h"

namespace cli {

namespace {

// Help text begins at column 22, after the two-space indent and a 20-wide flag column.
constexpr size_t kFlagColumn = 20;
constexpr int kDeepestFolderLevel = 64;

// Linear search of the option table; nullptr when no row's flag matches.
const engine::OptionRow* RowFor(const std::string& flag) {
  for (const engine::OptionRow& row : engine::kOptionRows) {
    if (flag == row.cli_flag) return &row;
  }
  return nullptr;
}

std::string OptionLine(const std::string& flag, const std::string& help) {
  std::string line = "  " + flag;
  // Pads to column 22: "  --json" is 8 characters, so 14 spaces follow. A flag of 22 characters or
  // more gets a single space.
  line.append(line.size() < kFlagColumn + 2 ? kFlagColumn + 2 - line.size() : 1, ' ');
  return line + help + "\n";
}

// "--by-folder" or "--by-folder=DEPTH"; false for any other word, with `error` set for a bad depth.
bool ParseByFolder(const std::string& word, std::optional<int>& depth, std::string& error) {
  static const std::string kFlag = "--by-folder";
  // Only a prefix test, so "--by-folders" gets past it, then fails `well_formed` because its next
  // character is not '=', and sets `error`.
  if (word.rfind(kFlag, 0) != 0) return false;
  if (word.size() == kFlag.size()) {
    depth = 1;
    return true;
  }
  const std::string digits = word.substr(kFlag.size() + 1);
  // At most two digits keeps stoi from overflowing. "=07" reads as 7, "=65" is rejected by the
  // bound, and "--by-folder=" fails because the digits are empty.
  const bool well_formed = word[kFlag.size()] == '=' && !digits.empty() && digits.size() <= 2 &&
                           digits.find_first_not_of("0123456789") == std::string::npos;
  if (!well_formed || std::stoi(digits) > kDeepestFolderLevel) {
    error = "--by-folder takes a depth from 0 to " + std::to_string(kDeepestFolderLevel) + ": " + word;
    return false;
  }
  depth = std::stoi(digits);
  return true;
}

}  // namespace

std::string Usage() {
  std::string usage =
      "usage: quobran-cli analyze|stretch|decompress [options] FOLDER...\n"
      "       quobran-cli [analyze|stretch] --scheduled [options]\n"
      "\n"
      "  analyze   count the files and tell what a stretch would save; nothing is changed\n"
      "  stretch   compress seldom used files, decompress frequently used or unprofitable ones\n"
      "  decompress  decompress every compressed file (times kept, shared data left alone)\n"
      "\n"
      "options (defaults from section Main of Quobran.ini in the settings folder):\n";
  // One help line per row of the option table, so a new row shows up here without other changes.
  for (const engine::OptionRow& row : engine::kOptionRows) {
    usage += OptionLine(std::string("--") + row.cli_flag, row.cli_help);
  }
  usage += OptionLine("--no-OPTION", "switches OPTION off");
  usage += OptionLine("--json", "print the figures as JSON, in bytes, per drive and per folder too");
  usage += OptionLine("--by-folder[=DEPTH]",
                      "list the folders down to DEPTH (1) below each FOLDER by space saved and to gain");
  usage += OptionLine("--algorithm NAME[:LEVEL]",
                      "compress with zstd (levels 1-15), lzo or zlib (1-9); key Algorithm and Level of Main");
  // Continuation lines start with 22 spaces to line up under the help column that OptionLine uses.
  usage += OptionLine("--exclude PATTERN",
                      "never walk the folders PATTERN names: a folder path (with all below it), or a\n" +
                          std::string(kFlagColumn + 2, ' ') +
                          "glob (* ? [...]) matched against a folder's path and its name; repeatable,\n" +
                          std::string(kFlagColumn + 2, ' ') + "added to the rules of section Exclude");
  usage += OptionLine("--log FILE", "write the activity log to FILE instead of Quobran.log in the state folder");
  usage += OptionLine("--no-cache", "try every file anew (--try-file) instead of reusing the trials of unchanged files\n" +
                                        std::string(kFlagColumn + 2, ' ') + "kept in Quobran.trials in the state folder");
  usage += OptionLine("--scheduled", "take the folders from section Schedule of Quobran.ini (Folder1=, Folder2=, ...),\n" +
                                         std::string(kFlagColumn + 2, ' ') +
                                         "stretch when no command is given, --use-velnor when Velnor's data is there");
  usage += OptionLine("--help", "show this text");
  usage += OptionLine("--version", "show the version");
  usage +=
      "\n"
      "While it runs, quobran-cli counts as a running Quobran: Velnor stands aside, and it does not\n"
      "start while Quobran or another quobran-cli runs.\n"
      "\n"
      "An interrupt (Ctrl+C, SIGINT) or SIGTERM ends the pass after the file under way, logs its end\n"
      "and prints the counts of the files done so far; a second one while it stops ends it at once.\n"
      "\n"
      "Compressed sizes need administrator rights: run by a plain user, the sizes that need them\n"
      "read \"Unknown\"; run as root (sudo) for exact figures.\n"
      "\n"
      "exit status: 0 done, 2 bad command line or no scheduled folder, 3 Quobran already running,\n"
      "  4 done, but some files could not be changed (the summary tells why),\n"
      "  5 no folder given lies on a file system with per-file compression (btrfs),\n"
      "  130 interrupted (SIGINT), 143 ended by SIGTERM\n";
  return usage;
}

std::string FoldersText(const platform::ProgramFolders& folders) {
  return "\nsettings folder: " + folders.settings + "\nstate folder:    " + folders.state +
         " (the log, Velnor's use data, the trial cache)\n"
         "$QUOBRAN_HOME, or a Quobran.ini beside quobran-cli, puts both in that one folder.\n";
}

namespace {

// Looked for before the words are parsed, since it decides what a first bare word is; the value
// of an option that takes one (--log --scheduled names a file) is not it.
bool ScheduledRequested(const std::vector<std::string>& arguments) {
  // Skips the value word of the three options that take one, so "--log --scheduled" names a log
  // file. --by-folder carries its depth in the same word and needs no skip.
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--scheduled") return true;
    if (arguments[i] == "--log" || arguments[i] == "--algorithm" || arguments[i] == "--exclude") ++i;
  }
  return false;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, const engine::Options& defaults,
                      CommandLine& parsed, std::string& error) {
  // Resets everything, so nothing from an earlier call or caller survives, and the options start
  // from the settings' defaults.
  parsed = CommandLine{};
  parsed.options = defaults;
  error.clear();
  bool command_seen = false;
  const bool scheduled = ScheduledRequested(arguments);
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Returns true at once, and the later words and the closing checks on command and folders are
    // never looked at.
    if (word == "--help" || word == "-h") {
      parsed.help = true;
      return true;
    }
    if (word == "--version") {
      parsed.version = true;
      return true;
    }
    if (word == "--log") {
      if (i + 1 == arguments.size()) {
        error = "--log needs a file name";
        return false;
      }
      // Takes the next word as it is, even one starting with "--".
      parsed.log_path = arguments[++i];
      continue;
    }
    if (word == "--no-cache") {
      parsed.no_cache = true;
      continue;
    }
    if (word == "--scheduled") {
      parsed.scheduled = true;
      continue;
    }
    if (word == "--json") {
      parsed.json = true;
      continue;
    }
    // ParseByFolder returns false both for an unrelated word and for a bad depth. `error` was
    // cleared at the start and every earlier branch that sets it returns, so a non-empty `error`
    // here can only mean a bad depth.
    if (ParseByFolder(word, parsed.by_folder_depth, error)) continue;
    if (!error.empty()) return false;
    if (word == "--algorithm") {
      platform::CompressionChoice choice;
      if (i + 1 == arguments.size()) {
        error = "--algorithm needs a name (zstd, lzo or zlib), with :LEVEL if wanted";
        return false;
      }
      // ParseCompressionChoice fills `error` itself when it fails.
      if (!platform::ParseCompressionChoice(arguments[++i], choice, error)) return false;
      parsed.compression = choice;
      continue;
    }
    if (word == "--exclude") {
      if (i + 1 == arguments.size()) {
        error = "--exclude needs a folder or a pattern";
        return false;
      }
      const std::string& rule = arguments[++i];
      // The rule is checked now so a bad one fails before any pass. Only its text is kept.
      if (const auto why = engine::ExcludeRuleError(rule)) {
        error = "--exclude " + rule + ": " + *why;
        return false;
      }
      parsed.excludes.push_back(rule);
      continue;
    }
    // A bare "--" is two characters long and falls through to be taken as a command or folder.
    if (word.rfind("--", 0) == 0 && word.size() > 2) {
      const bool negated = word.rfind("--no-", 0) == 0;
      // "--no-FOO" looks up "FOO" and "--FOO" looks up "FOO" too. A word matching no row fails.
      const engine::OptionRow* row = RowFor(word.substr(negated ? 5 : 2));
      if (row == nullptr) {
        error = "unknown option " + word;
        return false;
      }
      // The row holds a pointer to a bool member of engine::Options, so a later word for the same
      // flag overrides an earlier one.
      parsed.options.*row->field = !negated;
      // Records the table's name without "--no-" each time the flag appears, so repeats are kept.
      parsed.flags_given.emplace_back(row->cli_flag);
      continue;
    }
    // With --scheduled the command is optional, so a stray word is a folder given by mistake.
    if (!command_seen && !(scheduled && word != "analyze" && word != "stretch")) {
      if (word != "analyze" && word != "stretch" && word != "decompress") {
        error = "unknown command " + word + " (analyze, stretch or decompress)";
        return false;
      }
      // decompress is run as a stretch pass.
      parsed.decompress = word == "decompress";
      parsed.stretch = word == "stretch" || parsed.decompress;
      command_seen = true;
      continue;
    }
    // Folders are kept as given; order and duplicates are unchanged.
    parsed.folders.push_back(word);
  }
  if (parsed.scheduled) {
    // A scheduled run with no command is a stretch.
    if (!command_seen) parsed.stretch = true;
    if (!parsed.folders.empty()) {
      error = "--scheduled takes its folders from section Schedule of Quobran.ini, not from the command line";
      return false;
    }
    return true;
  }
  // Without --scheduled, both a command and at least one folder are required.
  if (!command_seen) {
    error = "no command given (analyze, stretch or decompress)";
    return false;
  }
  if (parsed.folders.empty()) {
    error = "no folder given";
    return false;
  }
  return true;
}

}  // namespace cli
