// quobran-cli: the engine without a window, for servers, scripts and benchmarks.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command_line.h"
#include "compressor/checked_folders.h"
#include "compressor/quobran_settings.h"
#include "compressor/run_result.h"
#include "compressor/statistics_lines.h"
#include "compressor/watcher_data.h"
#include "engine/activity_log.h"
#include "engine/engine_factory.h"
#include "engine/exclude_rules_file.h"
#include "engine/special_folder_match.h"
#include "folder_figures.h"
#include "folder_text.h"
#include "platform/clock.h"
#include "platform/dispatcher.h"
#include "platform/drives.h"
#include "platform/program_directory.h"
#include "platform/special_folders.h"
#include "platform/stop_requests.h"
#include "platform/system_services.h"
#include "result_json.h"
#include "result_text.h"
#include "scheduled_run.h"
#include "platform/terminal.h"
#include "shared/escaped_text.h"
#include "shared/instance_markers.h"
#include "shared/settings_file.h"
#include "shared/version.h"

namespace {

// One line that rewrites itself on a terminal; elsewhere a line a second at most.
class Progress {
 public:
  Progress() : terminal_(platform::StandardErrorIsTerminal()) {}

  void Show(const engine::EngineSnapshot& shot) {
    const auto now = std::chrono::steady_clock::now();
    // The status names a folder: escaped, a name holding terminal controls is shown, not obeyed.
    const std::string status = shared::EscapedText(shot.StatusText);
    if (status.empty() || status == "Complete.") return;
    if (!terminal_ && (status == last_status_ || now - last_line_ < std::chrono::seconds(1))) return;
    last_status_ = status;
    last_line_ = now;
    std::fprintf(stderr, "%s%s: %lld files, %lld bytes%s", terminal_ ? "\r\033[K" : "", status.c_str(),
                 static_cast<long long>(shot.AllFilesCount), static_cast<long long>(shot.AllFilesSize),
                 terminal_ ? "" : "\n");
    std::fflush(stderr);
  }

  void End() {
    if (terminal_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  bool terminal_;
  std::string last_status_;
  std::chrono::steady_clock::time_point last_line_{};
};

// A folder given by name and then skipped whole would look like an empty one.
void WarnOfExcludedFolders(const compressor::CheckedFolders& folders, const platform::SpecialFolders& special) {
  const std::array<std::string_view, 4> system_folders{special.windows_dir, special.user_windows_dir,
                                                       special.wow64_system_dir, special.temp_dir};
  for (const engine::CheckTreeNode* node : folders.NodesInTreeOrder()) {
    if (engine::IsSpecialFolder(*node->Data(), system_folders)) {
      std::fprintf(stderr, "quobran-cli: %s lies in a system folder and is skipped; --no-exclude-system takes it in\n",
                   shared::EscapedText(*node->Data()).c_str());
    }
  }
}

std::vector<std::string> CheckedFolderPaths(const compressor::CheckedFolders& folders) {
  std::vector<std::string> paths;
  for (const engine::CheckTreeNode* node : folders.NodesInTreeOrder()) paths.push_back(*node->Data());
  return paths;
}

std::vector<std::string> DriveRoots() {
  std::vector<std::string> roots;
  for (const platform::DriveInfo& drive : platform::SystemDriveTable().Drives()) roots.push_back(drive.root_path);
  return roots;
}

platform::CompressionChoice SettingsCompressionChoice(const shared::Profile& settings) {
  std::string warning;
  const platform::CompressionChoice choice = compressor::ReadCompressionChoice(settings, warning);
  if (!warning.empty()) {
    std::fprintf(stderr, "quobran-cli: %s: %s\n", shared::kSettingsFileName, shared::EscapedText(warning).c_str());
  }
  return choice;
}

// The settings' rules with the command line's added; a bad stored rule is named and left out,
// the others kept. False when the command line's do not fit.
bool CollectExcludeRules(const shared::Profile& settings, const std::string& settings_path,
                         const std::vector<std::string>& added, engine::ExcludeRules& rules) {
  std::vector<std::string> problems;
  rules = engine::ReadExcludeRules(settings, problems);
  for (const std::string& problem : problems) {
    std::fprintf(stderr, "quobran-cli: %s, section Exclude, %s; left out\n", shared::EscapedText(settings_path).c_str(),
                 shared::EscapedText(problem).c_str());
  }
  for (const std::string& rule : added) {
    std::string error;
    if (!rules.Add(rule, error)) {
      std::fprintf(stderr, "quobran-cli: --exclude %s: %s\n", shared::EscapedText(rule).c_str(),
                   shared::EscapedText(error).c_str());
      return false;
    }
  }
  return true;
}

// As with the system folders: a folder given by name and then skipped whole would look empty.
void WarnOfRuledOutFolders(const compressor::CheckedFolders& folders, const engine::ExcludeRules& rules) {
  for (const engine::CheckTreeNode* node : folders.NodesInTreeOrder()) {
    if (const auto rule = rules.Match(*node->Data())) {
      std::fprintf(stderr, "quobran-cli: %s is excluded by the rule %s and is skipped\n",
                   shared::EscapedText(*node->Data()).c_str(), shared::EscapedText(*rule).c_str());
    }
  }
}

// Exit codes beyond those of the command line and the instance check.
constexpr int kSomeFilesUnchanged = 4;
constexpr int kNothingCompressible = 5;

// A folder on a file system without per-file compression is walked and counted, but nothing in it
// can change: each one is named with its file system. True when at least one folder can compress.
bool WarnOfUncompressibleFolders(const compressor::CheckedFolders& folders) {
  bool any = false;
  for (const engine::CheckTreeNode* node : folders.NodesInTreeOrder()) {
    const platform::FolderFileSystem fs = platform::FileSystemOfFolder(*node->Data());
    if (fs.compresses) {
      any = true;
      continue;
    }
    std::fprintf(stderr, "quobran-cli: %s lies on %s, which has no per-file compression; nothing in it can be compressed\n",
                 shared::EscapedText(*node->Data()).c_str(),
                 fs.type.empty() ? "an unknown file system" : shared::EscapedText(fs.type).c_str());
  }
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ProgramFolders program_folders = platform::LocateProgramFolders(shared::kSettingsFileName, "quobran-cli");
  const std::string settings_path = program_folders.settings + shared::kSettingsFileName;
  // Read once: every setting of the run comes from the same file contents.
  const shared::Profile settings = shared::ReadProfile(settings_path);
  cli::CommandLine command;
  std::string error;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!cli::ParseCommandLine(arguments, compressor::ReadEngineOptions(settings),
                             command, error)) {
    std::fprintf(stderr, "quobran-cli: %s\n\n%s", shared::EscapedText(error).c_str(), cli::Usage().c_str());
    return 2;
  }
  if (command.help) {
    std::fputs(cli::Usage().c_str(), stdout);
    std::fputs(cli::FoldersText(program_folders).c_str(), stdout);
    return 0;
  }
  if (command.version) {
    std::printf("quobran-cli %s\n", shared::kVersion);
    return 0;
  }
  if (command.scheduled) {
    cli::ApplyScheduledRun(cli::ReadScheduledRun(program_folders, settings), command);
    if (command.folders.empty()) {
      std::fprintf(stderr, "quobran-cli: %s\n", shared::EscapedText(cli::NoScheduledFoldersText(settings_path)).c_str());
      return 2;
    }
  }
  compressor::CheckedFolders folders;
  size_t folders_added = 0;
  for (const std::string& folder : command.folders) {
    if (folders.Add(folder)) {
      ++folders_added;
      continue;
    }
    std::fprintf(stderr, "quobran-cli: not a folder: %s\n", shared::EscapedText(folder).c_str());
    // A scheduled run goes on with the others: one moved folder must not stop the rest.
    if (!command.scheduled) return 2;
  }
  if (folders_added == 0) {
    std::fprintf(stderr, "quobran-cli: none of the folders in section Schedule is a folder\n");
    return 2;
  }

  engine::ExcludeRules exclude_rules;
  if (!CollectExcludeRules(settings, settings_path, command.excludes, exclude_rules)) {
    return 2;
  }
  WarnOfRuledOutFolders(folders, exclude_rules);

  // Held like Quobran's own marker: Velnor stands aside, so the rewrites of a stretch are no uses,
  // and a cli and the window never work at once.
  shared::TPreviousInstance instance;
  instance.CheckRunning(shared::kQuobranMarker);
  if (instance.AlreadyRunning) {
    std::fprintf(stderr, "quobran-cli: Quobran is already running (the window or another quobran-cli); try again when it has ended\n");
    return 3;
  }
  shared::TellNotice(instance, "quobran-cli");

  const platform::StopRequests stop_requests;
  platform::SystemClock clock;
  platform::QueuedDispatcher dispatcher;
  const platform::SystemServices system = platform::MakeSystemServices();
  const auto log = engine::ActivityLog::Open(command.log_path ? platform::ResolveFileFolder(*command.log_path)
                                                                : program_folders.state + engine::kLogFileName,
                                             false, clock);
  log->WriteLog("Quobran", "Started", "User request");

  // Velnor's statistics are read once, before the walk, and only when they are to decide.
  compressor::WatcherData watcher_data(program_folders.state);
  if (command.options.UseVelnor) watcher_data.LoadOnce();
  const platform::SpecialFolders special = platform::ReadSpecialFolders();
  if (command.options.ExcludeSystem) WarnOfExcludedFolders(folders, special);
  const bool compressible = WarnOfUncompressibleFolders(folders);
  // Summed only when they are printed; the JSON lists the given folders alone unless asked deeper.
  std::unique_ptr<cli::FolderFigures> figures;
  if (command.json || command.by_folder_depth) {
    figures = std::make_unique<cli::FolderFigures>(CheckedFolderPaths(folders), DriveRoots(),
                                                   command.by_folder_depth.value_or(0));
  }
  auto engine = engine::MakeEngine({*system.files, *system.volume, clock, dispatcher, figures.get(),
                                    command.decompress ? engine::StretchAction::kDecompressAll
                                                       : engine::StretchAction::kJudge,
                                    command.no_cache ? platform::ProgramFolder()
                                                     : platform::ProgramFolder(program_folders.state)},
                                   &folders);
  engine->SetExtraExtensions(compressor::ReadExtraExtensions(settings));
  system.files->SetCompressionChoice(command.compression ? *command.compression
                                                        : SettingsCompressionChoice(settings));
  engine->SetExcludeRules(exclude_rules);
  if (command.stretch) {
    engine->Stretch(command.options, watcher_data.Table());
  } else {
    engine->SetWatcherTable(watcher_data.Table());
    engine->SetOptions(command.options, engine::Engine::Rescan::kNo);
  }
  engine->Start(special, log.get());

  Progress progress;
  const auto serve = [&] {
    dispatcher.Pump();
    if (instance.MutexHandle) instance.MutexHandle->ReceivePending();  // the probes of a waiting Velnor
  };
  const auto complete = [&] {
    const engine::EngineSnapshot shot = engine->Snapshot();
    progress.Show(shot);
    return command.stretch ? shot.StretchComplete : shot.AnalyzeComplete;
  };
  while (!complete() && stop_requests.Received() == platform::StopKind::kNone) {
    // Woken at once by the engine's calls and by the end of its pass.
    dispatcher.PumpFor(std::chrono::milliseconds(50));
    serve();
  }
  progress.End();
  const platform::StopKind stop = stop_requests.Received();
  if (stop != platform::StopKind::kNone) {
    std::fprintf(stderr, "quobran-cli: stopping after the file under way; a second interrupt ends at once\n");
  }
  // The counts are read and the closing lines written only once the engine has ended, so they
  // agree with each other and with the log, and the exit line is the log's last.
  const bool interrupted = !engine->Stop();
  engine->WaitFor(serve);
  if (interrupted) std::fprintf(stderr, "quobran-cli: interrupted; the counts below are those of the files done so far\n");
  const compressor::RunResult result = compressor::ResultOf(engine->Snapshot(), command.stretch);
  compressor::WriteResultLog([&](const std::string& action, const std::string& object,
                                 const std::string& reason) { log->WriteLog(action, object, reason); },
                             result);
  if (command.json) {
    std::fputs(cli::FormatResultJson(result, interrupted, figures->Drives(), figures->Folders()).c_str(), stdout);
  } else {
    std::fputs(cli::FormatResultText(result).c_str(), stdout);
    std::fputs(cli::FormatUnchangedSummary(result).c_str(), stdout);
    if (command.by_folder_depth) {
      std::fputs("\n", stdout);
      std::fputs(cli::FormatFolderFiguresText(figures->Folders(), command.stretch).c_str(), stdout);
    }
  }
  if (result.SomeSizeUnknown()) std::fprintf(stderr, "quobran-cli: %s\n", compressor::kExactFiguresNotice);
  log->WriteLog("Quobran", "Exit", "User request");
  engine.reset();
  if (interrupted) return platform::StopRequests::ExitCode(stop);
  if (!compressible) return kNothingCompressible;
  return result.UnchangedFiles() > 0 ? kSomeFilesUnchanged : 0;
}
