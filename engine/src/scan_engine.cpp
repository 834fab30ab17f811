// The engine behind its interface. The main thread's half of the hold handshake is here: every
// request that changes the pass flags together takes the engine's hold lock, the same lock the
// work cycle takes where it reads them, and nothing done under it waits for the engine.
#include <memory>
#include <mutex>

#include "engine/defragmenter.h"
#include "engine/dscan.h"
#include "engine/engine_factory.h"
#include "engine/file_decision.h"

namespace engine {

namespace {

// Relaxed order is enough for a single flag. Where several flags must be seen together, the hold
// lock orders them, not the memory order.
constexpr auto relaxed = std::memory_order_relaxed;

bool Get(const std::atomic<bool>& flag) { return flag.load(relaxed); }
void Set(std::atomic<bool>& flag, bool value) { flag.store(value, relaxed); }

// The decision the platform's file system makes possible; built before the engine that uses it.
struct PlatformDecision {
  // The trial cache is made only when a valid folder is given; without one the decision gets none.
  explicit PlatformDecision(const EngineServices& services)
      : defragmenter(services.files, services.volume),
        decision(services.files, defragmenter, services.listener, services.stretch_action,
                 services.trial_cache_folder.Valid() ? std::make_unique<TrialCache>(services.trial_cache_folder)
                                                     : nullptr) {}
  // This is declared before decision, which takes a reference to it. Members are built in
  // declaration order, so it exists by the time decision is built.
  Defragmenter defragmenter;
  FileDecision decision;
};

class ScanEngine final : public Engine {
 public:
  ScanEngine(platform::Clock& clock, platform::Dispatcher& dispatcher, FileDecider& decider, const CheckTree* tree,
             std::unique_ptr<PlatformDecision> owned = nullptr)
      : owned_(std::move(owned)), scan_(DScan::Services{clock, dispatcher, decider}) {
    scan_.Tree = tree;
  }

  // RescanRequested is set before Resume, so the thread's first cycle runs a pass.
  void Start(const platform::SpecialFolders& folders, const ActivityLog* log) override {
    scan_.SetSpecialFolders(folders);
    scan_.LogFile = log;
    Set(scan_.RescanRequested, true);
    scan_.Resume();
  }

  // No hold is taken here. With Rescan::kNo, only the option flags and the pause change.
  void SetOptions(const Options& options, Rescan rescan) override {
    CopyOptions(options);
    if (rescan == Rescan::kYes) Set(scan_.RescanRequested, true);
  }

  void SetWatcherTable(const shared::WatcherTable* table) override {
    // Published complete: the engine never sees paths without their hashes and intervals.
    if (table != nullptr) scan_.Watcher.store(table, std::memory_order_release);
  }

  // The list is replaced whole rather than edited in place.
  void SetExtraExtensions(const std::vector<std::string>& extensions) override {
    scan_.ExtraExtensions.store(std::make_shared<const ExtensionList>(extensions));
  }
  void SetExcludeRules(const ExcludeRules& rules) override { scan_.SetExcludeRules(rules); }

  void RequestRescan() override { Set(scan_.RescanRequested, true); }

  // The counts are zeroed at once, so a snapshot shows none of the old selection's totals before
  // the rescan counts again.
  void SelectionChanged() override {
    scan_.AllFilesCount.store(0, relaxed);
    scan_.CompressedFilesCount.store(0, relaxed);
    Set(scan_.RescanRequested, true);
  }

  // Under one hold, the work cycle sees a new pass, a cleared completion and the end of a pause
  // together.
  void Refresh() override {
    const auto hold = scan_.Hold();
    Set(scan_.RescanRequested, true);
    Set(scan_.AnalyzeComplete, false);
    Set(scan_.Paused, false);
  }

  // Options, stretch mode, rescan and watcher table all change under one hold. SetWatcherTable
  // takes no lock itself, so calling it here does not lock twice.
  void Stretch(const Options& options, const shared::WatcherTable* table) override {
    const auto hold = scan_.Hold();
    CopyOptions(options);
    Set(scan_.StretchMode, true);
    Set(scan_.RescanRequested, true);
    SetWatcherTable(table);
  }

  // RescanRequested is cleared so that the cancel does not start a new pass. The options given
  // still replace the current ones.
  void Cancel(const Options& options) override {
    const auto hold = scan_.Hold();
    CopyOptions(options);
    Set(scan_.StretchMode, false);
    Set(scan_.CancelRequested, true);
    Set(scan_.RescanRequested, false);
    Set(scan_.AnalyzeComplete, false);
  }

  // Both completion flags are cleared and the result is marked reported under one hold, so the
  // cycle sees all three change at once.
  void Acknowledge() override {
    const auto hold = scan_.Hold();
    Set(scan_.StretchComplete, false);
    Set(scan_.AnalyzeComplete, false);
    Set(scan_.ResultReported, true);
  }

  // A single flag, so no hold is taken.
  void SetPaused(bool paused) override { Set(scan_.Paused, paused); }
  bool SetPriority(platform::ThreadPriority priority) override { return scan_.SetPriority(priority); }
  // After terminating, the clock's sleepers are woken, so a thread sleeping on the clock does not
  // hold up the end.
  void Terminate() override {
    scan_.Terminate();
    scan_.Clock().WakeSleepers();
  }

  // Completion is judged by the current mode. With StretchMode true and StretchComplete false,
  // CancelRequested is set and false is returned; in analyze mode with AnalyzeComplete true,
  // nothing is cancelled and true is returned.
  bool Stop() override {
    const auto hold = scan_.Hold();
    const bool completed = Get(scan_.StretchMode) ? Get(scan_.StretchComplete) : Get(scan_.AnalyzeComplete);
    if (!completed) Set(scan_.CancelRequested, true);
    scan_.Terminate();
    scan_.Clock().WakeSleepers();
    return completed;
  }

  void WaitFor(const std::function<void()>& serve) override { scan_.WaitFor(serve); }

  // The counters are read one at a time without the hold, so they may come from slightly different
  // moments. Only the pass flags are read together.
  EngineSnapshot Snapshot() const override {
    EngineSnapshot shot;
    shot.AllFilesCount = scan_.AllFilesCount.load(relaxed);
    shot.CompressedFilesCount = scan_.CompressedFilesCount.load(relaxed);
    shot.AllFilesSize = scan_.AllFilesSize.load(relaxed);
    shot.FilesSizeOnDisk = scan_.FilesSizeOnDisk.load(relaxed);
    shot.RealFilesSizeOnDisk = scan_.RealFilesSizeOnDisk.load(relaxed);
    shot.SavedSpace = scan_.SavedSpace.load(relaxed);
    for (size_t i = 0; i < shot.RefusedChanges.size(); ++i) shot.RefusedChanges[i] = scan_.RefusedChanges[i].load(relaxed);
    shot.UnmeasuredCompressedFiles = scan_.UnmeasuredCompressedFiles.load(relaxed);
    shot.UnmeasuredCompressions = scan_.UnmeasuredCompressions.load(relaxed);
    shot.StatusText = scan_.StatusText.Get();
    {
      const auto hold = scan_.Hold();
      shot.RescanRequested = Get(scan_.RescanRequested);
      shot.Idle = Get(scan_.Idle);
      shot.StretchMode = Get(scan_.StretchMode);
      shot.AnalyzeComplete = Get(scan_.AnalyzeComplete);
      shot.StretchComplete = Get(scan_.StretchComplete);
      shot.ResultReported = Get(scan_.ResultReported);
      shot.CancelRequested = Get(scan_.CancelRequested);
    }
    shot.Finished = scan_.Finished.load(std::memory_order_acquire);
    shot.Paused = Get(scan_.Paused);
    shot.Defragmenting = Get(scan_.Defragmenting);
    // The options are rebuilt from the live flags through the same rows that CopyOptions writes.
    for (const OptionRow& row : kOptionRows) shot.options.*row.field = Get(scan_.*row.flag);
    shot.ExtraExtensions = scan_.ExtraExtensions.load()->Extensions();
    shot.HasWatcherTable = scan_.Watcher.load(std::memory_order_acquire) != nullptr;
    shot.Priority = scan_.Priority();
    return shot;
  }

 private:
  // Any change of an option ends a pause.
  void CopyOptions(const Options& options) {
    // Stretch and Cancel call this under the hold; SetOptions calls it without one.
    for (const OptionRow& row : kOptionRows) Set(scan_.*row.flag, options.*row.field);
    Set(scan_.Paused, false);
  }

  // Declared first: the engine's thread uses the decision until the engine is gone.
  std::unique_ptr<PlatformDecision> owned_;
  DScan scan_;
};

}  // namespace

// The decider reference is taken before the decision moves into the engine. Moving the pointer
// leaves the object where it is, so the reference stays good.
std::unique_ptr<Engine> MakeEngine(const EngineServices& services, const CheckTree* tree) {
  auto decision = std::make_unique<PlatformDecision>(services);
  FileDecider& decider = decision->decision;
  auto engine = std::make_unique<ScanEngine>(services.clock, services.dispatcher, decider, tree, std::move(decision));
  // Engines made by this overload start at a lower thread priority.
  engine->SetPriority(platform::ThreadPriority::tpLower);
  return engine;
}

// Nothing is owned here: the caller's decider must outlive the engine, and the priority is left as
// it is.
std::unique_ptr<Engine> MakeEngine(platform::Clock& clock, platform::Dispatcher& dispatcher, FileDecider& decider,
                                   const CheckTree* tree) {
  return std::make_unique<ScanEngine>(clock, dispatcher, decider, tree);
}

}  // namespace engine
