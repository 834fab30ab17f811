#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/exclude_rules.h"
#include "engine/options.h"
#include "platform/change_outcome.h"
#include "platform/special_folders.h"
#include "platform/thread.h"

namespace shared {
struct WatcherTable;
}

namespace engine {

class ActivityLog;

// What a front may know of the engine at one moment: its counters, flags, options and status text,
// under their names in the engine. The pass flags are read together, so they never show half of a
// request or of a completion (a completion's log line is written before the flags show it).
struct EngineSnapshot {
  int64_t AllFilesCount = 0;
  int64_t CompressedFilesCount = 0;
  int64_t AllFilesSize = 0;
  int64_t FilesSizeOnDisk = 0;
  int64_t RealFilesSizeOnDisk = 0;
  int64_t SavedSpace = 0;
  // Refused changes by cause (platform::RefusalCauseIndex); sizes that could not be measured.
  std::array<int64_t, platform::kRefusalCauseCount> RefusedChanges{};
  int64_t UnmeasuredCompressedFiles = 0;
  int64_t UnmeasuredCompressions = 0;
  std::string StatusText;
  bool RescanRequested = false;
  bool Finished = false;
  bool Idle = false;
  bool StretchMode = false;
  bool AnalyzeComplete = false;
  bool StretchComplete = false;
  bool ResultReported = false;
  bool Paused = false;
  bool Defragmenting = false;
  bool CancelRequested = false;
  Options options;
  bool HasWatcherTable = false;
  std::vector<std::string> ExtraExtensions;  // sorted
  platform::ThreadPriority Priority = platform::ThreadPriority::tpNormal;
};

// The one way the window, the command line and the tests drive the engine. Every call is made on
// the main thread and returns without waiting for the engine's thread. Destroying the engine asks
// its thread to end and waits for it, serving its calls into the main thread meanwhile.
class Engine {
 public:
  enum class Rescan { kNo, kYes };

  virtual ~Engine() = default;

  // The first pass builds its work from the tree. The folders and the log are fixed from here on;
  // the log must outlive the engine.
  virtual void Start(const platform::SpecialFolders& folders, const ActivityLog* log) = 0;

  // Copies the options and ends a pause; with kYes a new pass is asked for too.
  virtual void SetOptions(const Options& options, Rescan rescan) = 0;
  // The table must outlive the engine; null leaves the one handed over before.
  virtual void SetWatcherTable(const shared::WatcherTable* table) = 0;
  // Extensions left alone under SmartFile besides the fixed list, from the next file on.
  virtual void SetExtraExtensions(const std::vector<std::string>& extensions) = 0;
  // Folders never walked, from the next pass on (a pass under way keeps the rules it began with).
  virtual void SetExcludeRules(const ExcludeRules& rules) = 0;
  // A new pass over the checked folders, at the start of the next cycle.
  virtual void RequestRescan() = 0;
  // The checked folders changed: the file counts start again and so does the pass.
  virtual void SelectionChanged() = 0;
  // "Refresh": a new analysis pass, also out of a pause or after an unacknowledged one.
  virtual void Refresh() = 0;
  // "Stretch My Disk(s)": the options, then a stretch pass over the checked folders.
  virtual void Stretch(const Options& options, const shared::WatcherTable* table) = 0;
  // "Cancel Stretch": the options, then the stretch pass ends before the next directory entry.
  virtual void Cancel(const Options& options) = 0;
  // The completed pass has been reported by the front; the engine does not report it again.
  virtual void Acknowledge() = 0;
  virtual void SetPaused(bool paused) = 0;
  // False when the system refused it (raising it again needs privilege); the engine then keeps
  // the lower one.
  virtual bool SetPriority(platform::ThreadPriority priority) = 0;
  // Asks the thread to end; Finished shows when it has.
  virtual void Terminate() = 0;
  // Ends the thread after the file under way. A pass that has not completed is cancelled first, so
  // its end is logged as a Cancel's is. True when the pass had completed.
  virtual bool Stop() = 0;
  // Waits until the thread has ended, running `serve` on this thread between short waits (the
  // engine may be waiting for this thread). Afterwards the counters no longer move.
  virtual void WaitFor(const std::function<void()>& serve) = 0;

  virtual EngineSnapshot Snapshot() const = 0;
};

}  // namespace engine
