/*
 * Each override appends its name to `requests` in call order, then updates the snapshot that
 * Snapshot returns; Requested searches that list.
 */
#include "fake_engine.h"

#include <algorithm>

namespace testing_support {

void FakeEngine::Start(const platform::SpecialFolders&, const engine::ActivityLog*) {
  requests.push_back("Start");
  started = true;
}

void FakeEngine::SetOptions(const engine::Options& options, Rescan rescan) {
  requests.push_back(rescan == Rescan::kYes ? "SetOptions+Rescan" : "SetOptions");
  state.options = options;
  state.Paused = false;
}

void FakeEngine::SetWatcherTable(const shared::WatcherTable* new_table) {
  requests.push_back("SetWatcherTable");
  // A null table keeps the one given before, so HasWatcherTable stays true once any table has been
  // set.
  if (new_table != nullptr) table = new_table;
  state.HasWatcherTable = table != nullptr;
}

void FakeEngine::SetExtraExtensions(const std::vector<std::string>& extensions) {
  requests.push_back("SetExtraExtensions");
  state.ExtraExtensions = extensions;
  // Sorted so that a test can compare the list whatever order the front passed it in.
  std::sort(state.ExtraExtensions.begin(), state.ExtraExtensions.end());
}

void FakeEngine::Refresh() {
  requests.push_back("Refresh");
  state.Paused = false;
}

void FakeEngine::Stretch(const engine::Options& options, const shared::WatcherTable* new_table) {
  requests.push_back("Stretch");
  state.options = options;
  state.Paused = false;
  if (new_table != nullptr) table = new_table;
}

void FakeEngine::Cancel(const engine::Options& options) {
  requests.push_back("Cancel");
  state.options = options;
  state.Paused = false;
}

void FakeEngine::SetPaused(bool paused) {
  requests.push_back(paused ? "Pause" : "Resume");
  state.Paused = paused;
}

bool FakeEngine::SetPriority(platform::ThreadPriority priority) {
  // SetPriority adds no request. It fails only when raising while refuses_raising is set; lowering
  // or keeping the same level always succeeds.
  const bool raising = priority > state.Priority;
  state.Priority = priority;  // the one last asked for, as the thread keeps it
  return !(raising && refuses_raising);
}

bool FakeEngine::Stop() {
  requests.push_back("Stop");
  // Reports whether the pass of the current mode has finished, taken from flags the test set.
  return state.StretchMode ? state.StretchComplete : state.AnalyzeComplete;
}

bool FakeEngine::Requested(const std::string& name) const {
  return std::find(requests.begin(), requests.end(), name) != requests.end();
}

}  // namespace testing_support
