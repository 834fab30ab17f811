#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/activity_log.h"
#include "engine/check_tree.h"
#include "engine/extra_extensions.h"
#include "engine/exclude_rules.h"
#include "engine/file_decider.h"
#include "engine/options.h"
#include "engine/linked_files_seen.h"
#include "engine/path_list.h"
#include "platform/change_outcome.h"
#include "platform/clock.h"
#include "platform/directory_reader.h"
#include "platform/dispatcher.h"
#include "platform/special_folders.h"
#include "platform/thread.h"
#include "shared/watcher_table.h"

namespace engine {

// A string two threads read and write; copies in and out under its own lock.
class SharedText {
 public:
  void Set(std::string_view text);
  std::string Get() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The engine's state and work cycle: walks the checked folders breadth-first and hands every file
// to the decider, in analysis passes (StretchMode clear) and stretch passes (StretchMode set). Only
// the engine's own parts use it; the fronts drive it through engine::Engine (engine_factory.h).
class DScan : public platform::Thread, public OptionFlags {
 public:
  struct Services {
    platform::Clock& clock;
    platform::Dispatcher& dispatcher;  // runs CollectCheckedFolders on the main thread
    FileDecider& decider;
  };

  // Created suspended: the owner sets the fields, then calls Resume.
  explicit DScan(Services services);
  ~DScan() override;

  // Fields in their declared order. Counters are bytes or file counts.
  std::atomic<int64_t> AllFilesCount{0};
  std::atomic<int64_t> CompressedFilesCount{0};
  std::atomic<int64_t> AllFilesSize{0};
  std::atomic<int64_t> FilesSizeOnDisk{0};
  std::atomic<int64_t> RealFilesSizeOnDisk{0};
  std::atomic<int64_t> SavedSpace{0};
  // Changes the file system refused, by cause (platform::RefusalCauseIndex).
  std::array<std::atomic<int64_t>, platform::kRefusalCauseCount> RefusedChanges{};
  // Files met compressed whose compressed size could not be measured (it needs privilege): the
  // real size on disk, and so the space already saved, are unknown.
  std::atomic<int64_t> UnmeasuredCompressedFiles{0};
  // Compressions done whose result could not be measured: what they saved is unknown.
  std::atomic<int64_t> UnmeasuredCompressions{0};
  // Touched by the main thread only inside CollectCheckedFolders, while the engine waits for it.
  std::deque<std::string> FolderQueue;   // each path ends with '/'
  std::deque<std::string> FolderStates;  // "0" to do, "1" done; as long as FolderQueue
  PathList CandidateFiles;
  // Emptied with the counters; otherwise engine thread only.
  LinkedFilesSeen LinkedFiles;
  // Counts the passes collected, so what is kept for one pass is known stale in the next.
  uint64_t PassNumber = 0;
  const CheckTree* Tree = nullptr;
  SharedText StatusText;
  // Set before Resume, read-only afterwards.
  std::string WindowsDir;
  std::string UserWindowsDir;
  std::string Wow64SystemDir;
  std::string TempDir;
  std::atomic<bool> RescanRequested{true};
  std::atomic<bool> Finished{false};
  std::atomic<bool> Idle{false};
  std::atomic<bool> StretchMode{false};
  std::atomic<bool> AnalyzeComplete{false};
  std::atomic<bool> StretchComplete{false};
  std::atomic<bool> ResultReported{false};
  std::atomic<bool> Paused{false};
  std::atomic<bool> Defragmenting{false};
  std::atomic<bool> CancelRequested{false};
  // The eight options (ExcludeSystem ... DefragmentAny) come from OptionFlags.
  // Geometry of the volume of the file last examined; engine thread only.
  uint32_t SectorsPerCluster = 0;
  uint32_t BytesPerSector = 0;
  // Owned by the window; set before Resume and closed only after the body has ended.
  const ActivityLog* LogFile = nullptr;
  // WatcherPaths, WatcherHashes and WatcherIntervals, published together (release) by the window,
  // which keeps every table it published alive until the engine is gone.
  std::atomic<const shared::WatcherTable*> Watcher{nullptr};
  // The user's extensions under SmartFile; replaced whole by the main thread.
  std::atomic<std::shared_ptr<const ExtensionList>> ExtraExtensions{DefaultExtraExtensions()};

  // The main thread holds this while it changes StretchMode, RescanRequested, CancelRequested
  // and AnalyzeComplete together; the engine takes it where it reads them together.
  [[nodiscard]] std::unique_lock<std::mutex> Hold() const { return std::unique_lock<std::mutex>(hold_); }

  void SetSpecialFolders(const platform::SpecialFolders& folders);
  // Any thread; the walk takes the rules up when it next begins taking folders from the queue.
  void SetExcludeRules(ExcludeRules rules);
  void WriteLog(std::string_view action, std::string_view object, std::string_view reason) const;
  // Main thread.
  void CollectCheckedFolders();
  void AddCheckedNode(const CheckTreeNode& node);

  platform::Clock& Clock() { return services_.clock; }

 protected:
  void Execute() override;

 private:
  void Rescan();
  void ReportEndOfPass();
  void FolderLoop();
  void WalkFolder(const std::string& folder);
  // A termination cuts the wait short, so the window's Exit does not wait out the second.
  void SleepOneSecond() {
    services_.clock.Sleep(1000, [this] { return Terminated(); });
  }

  std::shared_ptr<const ExcludeRules> CurrentExcludeRules() const;
  // True, with the folder and the rule logged, when a rule keeps the walk out of the folder.
  bool ExcludedByRule(const ExcludeRules& rules, const std::string& folder) const;
  // The folder the loop will walk after the one before `from`, as far as the queue tells now: the
  // first not done that neither the system folders nor a rule keep the walk out of; empty if none
  // or if it is a system folder.
  std::string NextFolderToWalk(size_t from, const std::array<std::string_view, 4>& special,
                               const ExcludeRules& rules) const;

  Services services_;
  // One reader for every folder, so its listing buffer is made once a run, not once a folder.
  platform::DirectoryReader reader_;
  mutable std::mutex hold_;
  mutable std::mutex exclude_mutex_;
  std::shared_ptr<const ExcludeRules> exclude_rules_ = std::make_shared<const ExcludeRules>();
};

}  // namespace engine
