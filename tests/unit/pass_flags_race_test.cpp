// Start and Cancel racing the engine's decisions on files: the window changes the pass flags under
// the hold while the engine is measuring and trying files, as a user clicking at any moment does.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "engine/defragmenter.h"
#include "engine/dscan.h"
#include "engine/file_decision.h"
#include "engine_harness.h"
#include "fake_volume.h"
#include "sample_data.h"

namespace {

using engine::CheckTreeNode;

constexpr uint32_t kNowHigh = 46 * 1000;
constexpr int kFiles = 16;
constexpr int kFileBytes = 512 * 1024;
constexpr int kRounds = 150;

bool IsAction(const std::string& event) { return event.rfind("Compress|", 0) == 0 || event.rfind("Decompress|", 0) == 0; }

TEST(PassFlagsRaceTest, NoFileIsStretchedAfterCancelHasLoggedItsTotals) {
  testing_support::TempDir dir;
  testing_support::FakeClock clock;
  clock.SetSystemTime(platform::FileTime{0, kNowHigh});
  platform::QueuedDispatcher dispatcher;
  // Touched by the engine thread only once it runs.
  testing_support::FakeFileSystem files;
  testing_support::FakeDefragVolume volume;
  engine::Defragmenter defragmenter(files, volume);
  engine::FileDecision decision(files, defragmenter);
  testing_support::FakeTree tree;
  const std::string folder = dir.path() + "work/";
  testing_support::MakeDirs(folder);
  const std::string contents = testing_support::CompressibleText(kFileBytes);
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = folder + "f" + std::to_string(i);
    testing_support::WriteFile(path, "x");
    auto& file = files.Add(path, kFileBytes);
    file.contents = contents;
    file.size_after_compression = 1000;
    // Recently used: compressed in one stretch, decompressed in the next, so every pass acts.
    file.record.last_access = platform::FileTime{0, kNowHigh - 46 * 3};
  }
  tree.AddDrive(CheckTreeNode::kStatePartlyChecked, dir.path())
      .Add(CheckTreeNode::kKindFolder, CheckTreeNode::kStateChecked, folder);
  const auto log = engine::ActivityLog::Open(dir.path() + "log", true, clock);
  {
    engine::DScan scan({clock, dispatcher, decision});
    scan.LogFile = log.get();
    scan.Tree = &tree;
    scan.DecompWorthy = true;
    scan.TryFile = true;  // the trial stands between a file's decision and its action
    scan.Resume();

    std::mt19937 random(7);
    const auto pump_for = [&](int microseconds) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
      do {
        dispatcher.Pump();
        std::this_thread::yield();
      } while (std::chrono::steady_clock::now() < until);
    };
    for (int round = 0; round < kRounds; ++round) {
      {  // Start, as the window does it
        const auto hold = scan.Hold();
        scan.StretchMode = true;
        scan.RescanRequested = true;
        scan.WriteLog("Window", "Start", "Pressed");
      }
      // The first stretch runs long enough to act even where threads start slowly (under Wine,
      // under a sanitizer), so the check below always has actions to look at.
      pump_for(static_cast<int>(random() % 4000) + (round == 0 ? 500000 : 0));
      {  // Cancel, with the lines that report the totals
        const auto hold = scan.Hold();
        scan.StretchMode = false;
        scan.CancelRequested = true;
        scan.RescanRequested = false;
        scan.AnalyzeComplete = false;
        scan.WriteLog("Stretching", "Stopped", "As need");
        scan.WriteLog("Stretching", "FilesCount", std::to_string(scan.AllFilesCount.load()));
        scan.WriteLog("Stretching", "Saved Disk Space", std::to_string(scan.SavedSpace.load()));
      }
      pump_for(static_cast<int>(random() % 2000));
    }
    scan.Terminate();
    while (!scan.Finished.load()) pump_for(1000);
  }

  int actions = 0;
  bool cancelled = false;
  for (const std::string& event : testing_support::ReadLogEvents(dir.path() + "log")) {
    if (event == "Window|Start|Pressed") cancelled = false;
    if (event == "Stretching|Stopped|As need") cancelled = true;
    if (!IsAction(event)) continue;
    ++actions;
    EXPECT_FALSE(cancelled) << event << " after Cancel";
  }
  EXPECT_GT(actions, 0);
}

}  // namespace
