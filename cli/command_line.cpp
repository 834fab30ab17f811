#include "command_line.h"

namespace cli {

namespace {

constexpr size_t kFlagColumn = 20;

const engine::OptionRow* RowFor(const std::string& flag) {
  for (const engine::OptionRow& row : engine::kOptionRows) {
    if (flag == row.cli_flag) return &row;
  }
  return nullptr;
}

std::string OptionLine(const std::string& flag, const std::string& help) {
  std::string line = "  " + flag;
  line.append(line.size() < kFlagColumn + 2 ? kFlagColumn + 2 - line.size() : 1, ' ');
  return line + help + "\n";
}

}  // namespace

std::string Usage() {
  std::string usage =
      "usage: quobran-cli analyze|stretch [options] FOLDER...\n"
      "\n"
      "  analyze   count the files and tell what a stretch would save; nothing is changed\n"
      "  stretch   compress seldom used files, decompress frequently used or unprofitable ones\n"
      "\n"
      "options (defaults from section Main of Quobran.ini in the settings folder):\n";
  for (const engine::OptionRow& row : engine::kOptionRows) {
    usage += OptionLine(std::string("--") + row.cli_flag, row.cli_help);
  }
  usage += OptionLine("--no-OPTION", "switches OPTION off");
  usage += OptionLine("--log FILE", "write the activity log to FILE instead of Quobran.log in the state folder");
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
      "exit status: 0 done, 2 bad command line, 3 Quobran already running,\n"
      "  4 done, but some files could not be changed (the summary tells why),\n"
      "  5 no folder given lies on a file system with per-file compression (btrfs),\n"
      "  130 interrupted (SIGINT), 143 ended by SIGTERM\n";
  return usage;
}

std::string FoldersText(const platform::ProgramFolders& folders) {
  return "\nsettings folder: " + folders.settings + "\nstate folder:    " + folders.state +
         " (the log, Velnor's use data)\n"
         "$QUOBRAN_HOME, or a Quobran.ini beside quobran-cli, puts both in that one folder.\n";
}

bool ParseCommandLine(const std::vector<std::string>& arguments, const engine::Options& defaults,
                      CommandLine& parsed, std::string& error) {
  parsed = CommandLine{};
  parsed.options = defaults;
  bool command_seen = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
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
      parsed.log_path = arguments[++i];
      continue;
    }
    if (word.rfind("--", 0) == 0 && word.size() > 2) {
      const bool negated = word.rfind("--no-", 0) == 0;
      const engine::OptionRow* row = RowFor(word.substr(negated ? 5 : 2));
      if (row == nullptr) {
        error = "unknown option " + word;
        return false;
      }
      parsed.options.*row->field = !negated;
      continue;
    }
    if (!command_seen) {
      if (word != "analyze" && word != "stretch") {
        error = "unknown command " + word + " (analyze or stretch)";
        return false;
      }
      parsed.stretch = word == "stretch";
      command_seen = true;
      continue;
    }
    parsed.folders.push_back(word);
  }
  if (!command_seen) {
    error = "no command given (analyze or stretch)";
    return false;
  }
  if (parsed.folders.empty()) {
    error = "no folder given";
    return false;
  }
  return true;
}

}  // namespace cli
