// The engine's work cycle: rescans, completion reports, pause, cancel and termination.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "engine_harness.h"

namespace {

using engine::CheckTreeNode;
using testing_support::EngineHarness;
using testing::ElementsAre;

constexpr int kChecked = CheckTreeNode::kStateChecked;
constexpr int kFolder = CheckTreeNode::kKindFolder;

// A drive with one checked folder holding `files` files.
std::string CheckFolderWithFiles(EngineHarness& h, const testing_support::TempDir& dir, int files) {
  // The trailing slash matches the folder paths the tree carries and the paths the events report.
  const std::string folder = dir.path() + "work/";
  testing_support::MakeDirs(folder);
  // The files are named f0 to f(n-1), each holding one byte.
  for (int i = 0; i < files; ++i) testing_support::WriteFile(folder + "f" + std::to_string(i), "x");
  // Registers the folder as a checked child of the new drive, so the engine has exactly one folder
  // to walk.
  h.tree().AddDrive(3, dir.path()).Add(kFolder, kChecked, folder);
  return folder;
}

TEST(DScanCycleTest, NothingCheckedReportsOnceThenIdles) {
  // Nothing is added to the tree, so the first pass finds no folder and reports completion
  // immediately.
  EngineHarness h(false);
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  // The extra idle rounds give the engine room to report a second time, which it must not do.
  ASSERT_TRUE(h.PumpSleeps(5));
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated", "Analyze|Complete|As Need"));
  const engine::EngineSnapshot shot = h.Snapshot();
  EXPECT_TRUE(shot.Idle);
  EXPECT_TRUE(shot.ResultReported);
  EXPECT_FALSE(shot.RescanRequested);
  EXPECT_EQ(shot.StatusText, "Complete.");
  // No file reached the decider.
  EXPECT_EQ(h.decider().Count(), 0u);
}

TEST(DScanCycleTest, TerminationEndsWithTheLastLine) {
  EngineHarness h;
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  // Pausing first proves that Terminate also ends the wait that a pause holds the engine in.
  h.engine().SetPaused(true);  // a termination also ends the pause wait
  ASSERT_TRUE(h.PumpSleeps(3));
  h.engine().Terminate();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().Finished; }));
  EXPECT_EQ(h.Events().back(), "Stretch Thread|Termonating|Main Request");
}

TEST(DScanCycleTest, CancelEmptiesTheListsAndWritesOneLineWithoutCompletion) {
  testing_support::TempDir dir;
  EngineHarness h;
  CheckFolderWithFiles(h, dir, 10);
  // Requesting a stretch before Start makes the first pass a stretch pass.
  h.engine().Stretch({}, nullptr);
  h.decider().SetHook([&](engine::DScan& scan, const std::string&) {
    // The hook runs on every file examined, so the cancel arrives during the third one.
    if (scan.AllFilesCount == 3) h.engine().Cancel({});
  });
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().ResultReported; }));
  ASSERT_TRUE(h.PumpSleeps(5));
  // The walk stops before the fourth file, so the decider counts exactly 3.
  EXPECT_EQ(h.decider().Count(), 3u);  // stopped before the next entry
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated", "Canceling|Cancel|By Request"));
  const engine::EngineSnapshot shot = h.Snapshot();
  // Handling the cancel clears its flag, and the stretch is neither finished nor marked complete.
  EXPECT_FALSE(shot.CancelRequested);
  EXPECT_FALSE(shot.StretchComplete);
  EXPECT_TRUE(shot.Idle);
}

TEST(DScanCycleTest, RescanDuringAPassRestartsTheCounters) {
  testing_support::TempDir dir;
  EngineHarness h;
  CheckFolderWithFiles(h, dir, 8);
  h.decider().SetHook([&](engine::DScan&, const std::string&) {
    // The request arrives during the first pass, on its second file.
    if (h.decider().Count() == 2) h.engine().RequestRescan();  // once, in the first pass
  });
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  ASSERT_TRUE(h.PumpUntilLogged("Analyze|Complete|As Need"));  // the flag is set before the line
  // The request ends the walk after the file being examined.
  EXPECT_EQ(h.decider().Count(), 2u + 8u);
  // The counter shows only the second pass, since a rescan restarts the counts.
  EXPECT_EQ(h.Snapshot().AllFilesCount, 8);
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated", "Rescan|Started|Initiated",
                                      "Analyze|Complete|As Need"));
}

TEST(DScanCycleTest, StretchAfterAnUnacknowledgedAnalysisWalksTheFolders) {
  testing_support::TempDir dir;
  EngineHarness h;
  CheckFolderWithFiles(h, dir, 4);
  size_t candidates_in_stretch = 0;
  h.decider().SetHook([&](engine::DScan& scan, const std::string& path) {
    // During analysis every file examined becomes a candidate; during the stretch the hook sums
    // how many candidates remain.
    if (!scan.StretchMode) scan.CandidateFiles.push_back(path);
    if (scan.StretchMode) candidates_in_stretch += scan.CandidateFiles.size();
  });
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  ASSERT_TRUE(h.PumpUntilLogged("Analyze|Complete|As Need"));
  const auto analysed = h.decider().SortedPaths();
  ASSERT_EQ(analysed.size(), 4u);
  // The stretch is asked for while AnalyzeComplete is still set, without any Acknowledge in
  // between.
  h.engine().Stretch({}, nullptr);  // AnalyzeComplete still set
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().StretchComplete; }));
  // The same four files again, not the candidates taken as folders; counted from zero.
  const auto all = h.decider().SortedPaths();
  // Four files from the analysis plus the same four walked again by the stretch.
  EXPECT_EQ(all.size(), 8u);
  EXPECT_EQ(h.Snapshot().AllFilesCount, 4);
  EXPECT_FALSE(h.Snapshot().AnalyzeComplete);
  EXPECT_EQ(candidates_in_stretch, 0u) << "the analysis's candidates are dropped";
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated", "Analyze|Complete|As Need",
                                      "Rescan|Started|Initiated", "Stretching|Complete|As Need"));
}

TEST(DScanCycleTest, PauseStopsBeforeTheNextEntryAndRescanEndsTheWalk) {
  testing_support::TempDir dir;
  EngineHarness h;
  CheckFolderWithFiles(h, dir, 5);
  h.decider().SetHook([&](engine::DScan&, const std::string&) {
    // The pause takes effect after the first file.
    if (h.decider().Count() == 1) h.engine().SetPaused(true);
  });
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().Paused; }));
  ASSERT_TRUE(h.PumpSleeps(5));
  EXPECT_EQ(h.decider().Count(), 1u);
  // While paused, the status keeps naming the folder that was being scanned.
  EXPECT_EQ(h.Snapshot().StatusText, "Scaning " + dir.path() + "work/");

  // A rescan request ends the wait; the walk ends after the entry in hand, and the engine then
  // waits paused at the end of the cycle without rescanning.
  h.engine().RequestRescan();
  // The rescan lets the walk handle the file already in hand before it stops.
  ASSERT_TRUE(h.PumpUntil([&] { return h.decider().Count() == 2; }));
  ASSERT_TRUE(h.PumpSleeps(5));
  EXPECT_EQ(h.decider().Count(), 2u);
  // Only the first start line is logged, because the engine stays paused instead of starting the
  // new pass.
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated"));

  h.engine().SetPaused(false);
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  ASSERT_TRUE(h.PumpUntilLogged("Analyze|Complete|As Need"));
  // Resuming runs the full pass: two files earlier plus five now.
  EXPECT_EQ(h.decider().Count(), 2u + 5u);
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated", "Rescan|Started|Initiated",
                                      "Analyze|Complete|As Need"));
}

TEST(DScanCycleTest, RescanWhilePausedAtTheEndOfACycleWaitsForResume) {
  EngineHarness h;
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  h.engine().SetPaused(true);
  ASSERT_TRUE(h.PumpSleeps(3));
  h.engine().RequestRescan();
  // Paused at the end of the cycle, the rescan request starts nothing, so the log still holds only
  // the first start and completion lines.
  ASSERT_TRUE(h.PumpSleeps(5));
  EXPECT_EQ(h.Events().size(), 2u);
  h.engine().SetPaused(false);
  // Once resumed, the held rescan runs and adds its own start and completion lines.
  ASSERT_TRUE(h.PumpUntil([&] { return h.Events().size() == 4; }));
  EXPECT_EQ(h.Events()[2], "Rescan|Started|Initiated");
}

TEST(DScanCycleTest, StretchPassReportsCompletionOnce) {
  testing_support::TempDir dir;
  EngineHarness h;
  const std::string folder = CheckFolderWithFiles(h, dir, 2);
  std::string status_seen;
  // Records the status text as it stands while each file is being decided.
  h.decider().SetHook([&](engine::DScan& scan, const std::string&) { status_seen = scan.StatusText.Get(); });
  h.engine().Stretch({}, nullptr);
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().StretchComplete; }));
  ASSERT_TRUE(h.PumpSleeps(4));
  EXPECT_EQ(status_seen, "Stretching " + folder);
  EXPECT_THAT(h.Events(), ElementsAre("Rescan|Started|Initiated", "Stretching|Complete|As Need"));
  EXPECT_TRUE(h.Snapshot().ResultReported);
}

// The command line's end: a pass under way is cancelled and logged as such, a completed one is not.
TEST(DScanCycleTest, StopCancelsAPassUnderWayButNotACompletedOne) {
  struct Case {
    const char* name;
    bool stretch;
    // Stop is called from the hook while that file is examined, or after completion when this is
    // 0.
    int stop_at_file;  // 0: after the pass has completed
    bool completed;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"stretch under way", true, 3, false,
       {"Rescan|Started|Initiated", "Canceling|Cancel|By Request", "Stretch Thread|Termonating|Main Request"}},
      {"analysis under way", false, 2, false,
       {"Rescan|Started|Initiated", "Canceling|Cancel|By Request", "Stretch Thread|Termonating|Main Request"}},
      {"analysis complete", false, 0, true,
       {"Rescan|Started|Initiated", "Analyze|Complete|As Need", "Stretch Thread|Termonating|Main Request"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    EngineHarness h;
    CheckFolderWithFiles(h, dir, 6);
    if (c.stretch) h.engine().Stretch({}, nullptr);
    // Atomic because the hook may run on the engine thread; -1 means Stop was never called.
    std::atomic<int> stopped{-1};
    h.decider().SetHook([&](engine::DScan&, const std::string&) {
      // Stop returns true only when the pass had already completed, matching the completed field.
      if (static_cast<int>(h.decider().Count()) == c.stop_at_file) stopped = h.engine().Stop() ? 1 : 0;
    });
    h.Start();
    if (c.stop_at_file == 0) {
      ASSERT_TRUE(h.PumpUntilLogged("Analyze|Complete|As Need"));
      stopped = h.engine().Stop() ? 1 : 0;
    }
    h.WaitForEnd();
    EXPECT_EQ(stopped, c.completed ? 1 : 0);
    // A stopped pass ends at the file being examined; a completed one saw all six.
    EXPECT_EQ(h.decider().Count(), c.stop_at_file == 0 ? 6u : static_cast<size_t>(c.stop_at_file));
    EXPECT_EQ(h.Events(), c.events);
    EXPECT_TRUE(h.Snapshot().Finished);
  }
}

// What each request does to the pass flags, on an engine whose thread has not started.
TEST(EngineRequestsTest, EachRequestChangesItsFlagsAndNoOthers) {
  using Shot = engine::EngineSnapshot;
  struct Case {
    const char* name;
    std::function<void(engine::Engine&)> prepare;
    std::function<void(engine::Engine&)> request;
    std::function<void(const Shot&)> check;
  };
  // Two option fields are set so that the equality checks prove the options were stored.
  engine::Options options;
  options.TryFile = true;
  options.DefragmentAny = true;
  const auto nothing = [](engine::Engine&) {};
  const auto paused = [](engine::Engine& e) { e.SetPaused(true); };
  // Each case starts a fresh harness, applies prepare and then one request, and reads the flags
  // without ever starting the thread.
  const Case cases[] = {
      {"Stretch", paused, [&](engine::Engine& e) { e.Stretch(options, nullptr); },
       [&](const Shot& s) {
         EXPECT_TRUE(s.StretchMode);
         EXPECT_TRUE(s.RescanRequested);
         EXPECT_FALSE(s.Paused);
         EXPECT_FALSE(s.CancelRequested);
         // Stretch stores the options, clears the pause and asks for a pass in stretch mode.
         EXPECT_EQ(s.options, options);
       }},
      {"Cancel", [&](engine::Engine& e) { e.Stretch({}, nullptr); },
       [&](engine::Engine& e) { e.Cancel(options); },
       [&](const Shot& s) {
         EXPECT_FALSE(s.StretchMode);
         EXPECT_FALSE(s.RescanRequested);
         EXPECT_FALSE(s.AnalyzeComplete);
         EXPECT_TRUE(s.CancelRequested);
         // Cancel drops the stretch, the rescan request and the completed analysis, and still
         // stores the options it was given.
         EXPECT_EQ(s.options, options);
       }},
      {"Acknowledge", nothing, [](engine::Engine& e) { e.Acknowledge(); },
       [](const Shot& s) {
         EXPECT_FALSE(s.AnalyzeComplete);
         EXPECT_FALSE(s.StretchComplete);
         EXPECT_TRUE(s.ResultReported);
         // A fresh engine already has its first pass requested, and Acknowledge leaves that
         // request alone.
         EXPECT_TRUE(s.RescanRequested) << "the first pass is still asked for";
       }},
      {"Refresh", paused, [](engine::Engine& e) { e.Refresh(); },
       [](const Shot& s) {
         EXPECT_TRUE(s.RescanRequested);
         // Refresh also clears the pause, so the requested pass can run.
         EXPECT_FALSE(s.Paused);
         EXPECT_FALSE(s.StretchMode);
       }},
      {"SetOptions without a rescan", [](engine::Engine& e) { e.Acknowledge(); e.SetPaused(true); },
       [&](engine::Engine& e) { e.SetOptions(options, engine::Engine::Rescan::kNo); },
       [&](const Shot& s) {
         // SetOptions clears the pause even when it asks for no rescan.
         EXPECT_FALSE(s.Paused);
         EXPECT_EQ(s.options, options);
         EXPECT_TRUE(s.ResultReported);
       }},
      {"Pause", nothing, [](engine::Engine& e) { e.SetPaused(true); },
       [](const Shot& s) {
         EXPECT_TRUE(s.Paused);
         EXPECT_FALSE(s.StretchMode);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineHarness h;
    c.prepare(h.engine());
    c.request(h.engine());
    c.check(h.Snapshot());
  }
}

// A new selection starts the file counts again; the sizes are the next pass's to reset.
TEST(EngineRequestsTest, SelectionChangedZeroesTheCountsAndAsksForAPass) {
  testing_support::TempDir dir;
  EngineHarness h;
  CheckFolderWithFiles(h, dir, 3);
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  // Pausing keeps the next pass from resetting the figures before they are read.
  h.engine().SetPaused(true);  // holds the next pass back
  ASSERT_TRUE(h.PumpSleeps(2));
  h.engine().SelectionChanged();
  const engine::EngineSnapshot shot = h.Snapshot();
  EXPECT_EQ(shot.AllFilesCount, 0);
  // The size still holds the three one-byte files from the last pass, while the count is zeroed.
  EXPECT_EQ(shot.AllFilesSize, 3);
  EXPECT_TRUE(shot.RescanRequested);
}

}  // namespace
