#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"

namespace testing_support {

// An engine whose state the test sets exactly and whose requests it reads back, for the fronts'
// decisions. It keeps only what a front reads back of its own requests (pause, priority,
// options, watcher table); the pass flags stay as the test set them. Its thread never runs, so it
// never finishes.
class FakeEngine final : public engine::Engine {
 public:
  void Start(const platform::SpecialFolders& folders, const engine::ActivityLog* log) override;
  void SetOptions(const engine::Options& options, Rescan rescan) override;
  void SetWatcherTable(const shared::WatcherTable* table) override;
  void SetExtraExtensions(const std::vector<std::string>& extensions) override;
  void SetExcludeRules(const engine::ExcludeRules& rules) override {
    requests.push_back("SetExcludeRules");
    exclude_rules = rules;
  }
  void RequestRescan() override { requests.push_back("RequestRescan"); }
  void SelectionChanged() override { requests.push_back("SelectionChanged"); }
  void Refresh() override;
  void Stretch(const engine::Options& options, const shared::WatcherTable* table) override;
  void Cancel(const engine::Options& options) override;
  void Acknowledge() override { requests.push_back("Acknowledge"); }
  void SetPaused(bool paused) override;
  bool SetPriority(platform::ThreadPriority priority) override;
  void Terminate() override { requests.push_back("Terminate"); }
  bool Stop() override;
  void WaitFor(const std::function<void()>&) override { requests.push_back("WaitFor"); }
  engine::EngineSnapshot Snapshot() const override { return state; }

  // Requests by name; SetOptions is "SetOptions" or "SetOptions+Rescan".
  bool Requested(const std::string& name) const;

  engine::EngineSnapshot state;
  std::vector<std::string> requests;
  const shared::WatcherTable* table = nullptr;
  engine::ExcludeRules exclude_rules;
  bool started = false;
  // As a plain user's engine: the system lowers its priority but refuses to raise it again.
  bool refuses_raising = false;
};

}  // namespace testing_support
