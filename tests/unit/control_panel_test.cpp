// The status tick and the button actions over a fake engine: the test sets its counters and flags
// and reads back its requests, so every decision is exact and repeatable.
#include "compressor/control_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compressor/painted_controls.h"
#include "compressor/sound_wave.h"
#include "compressor/statistics_lines.h"
#include "compressor/watcher_data.h"
#include "fake_engine.h"
#include "temp_dir.h"

namespace {

using compressor::Box;
using compressor::Control;
using compressor::ControlPanel;
using compressor::Sound;

// Records each sound played, in order, so tests can check which action or hover sounded.
class CountingSounds final : public compressor::SoundPlayer {
 public:
  void Play(Sound sound) override { played.push_back(sound); }
  std::vector<Sound> played;
};

// Answers yes to every question without showing anything.
class NoQuestion final : public compressor::Question {
 public:
  bool AskYesNo(std::string_view) override { return true; }
};

// Stands in for the window: each call is stored in a public field or counter that the tests read
// back.
class RecordingView final : public compressor::ControlView {
 public:
  void SetTimerInterval(int milliseconds) override { interval = milliseconds; }
  void SetStatusBar(const std::string& text) override { status_bar = text; }
  void SetTrayAnimation(bool on) override { animation = on; }
  void SetTrayHint(const std::string& text) override { hint = text; }
  void ShowBalloon(const std::string& text) override { balloons.push_back(text); }
  void Repaint(Control control) override { repainted.push_back(control); }
  void RepaintTree() override { ++tree_repaints; }
  bool WindowVisible() const override { return visible; }
  void SetWindowVisible(bool shown) override { visible = shown; }
  void BringToFront() override { ++fronts; }
  void ShowAbout(bool silent) override { abouts.push_back(silent); }
  void RebuildTree() override { ++rebuilds; }
  // on_pump lets a test run code while the panel waits in a message loop, as the exit test does to
  // click Exit again from inside.
  void PumpMessages() override {
    ++pumps;
    if (on_pump) on_pump();
  }
  void WriteLog(const std::string& action, const std::string& object, const std::string& reason) override {
    log.push_back(action + "|" + object + "|" + reason);
  }
  void CloseLog() override { ++log_closes; }
  void SaveSettings() override { ++saves; }
  void CloseWindow() override { ++closes; }
  // A notice also takes over the status bar, so tests can compare status_bar with the notice text.
  void ShowNotice(const std::string& text) override {
    notices.push_back(text);
    status_bar = text;
  }

  int interval = 0;
  std::string status_bar;
  bool animation = false;
  std::string hint;
  std::vector<std::string> balloons;
  std::vector<Control> repainted;
  int tree_repaints = 0;
  // The window starts shown, so the first ShowHide hides it.
  bool visible = true;
  int fronts = 0;
  std::vector<bool> abouts;
  int rebuilds = 0;
  int pumps = 0;
  std::function<void()> on_pump;
  std::vector<std::string> log;
  int log_closes = 0;
  int saves = 0;
  int closes = 0;
  std::vector<std::string> notices;
};

// Each test gets a panel over a fresh FakeEngine, with a temporary folder for the watcher data.
class ControlPanelTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: dir_ before watcher_data_, question_ and sounds_
  // before options_ which takes them, then panel_ over options_ and watcher_data_.
  ControlPanelTest()
      : options_({question_, sounds_, [] {}, [] {}, [] { return nullptr; }}), watcher_data_(dir_.path()),
        panel_(options_, watcher_data_) {
    // The panel takes ownership of the engine; scan_ and engine_ keep raw pointers into it, so
    // tests can set its state and read its requests while the panel still holds it.
    auto engine = std::make_unique<testing_support::FakeEngine>();
    scan_ = &engine->state;
    engine_ = engine.get();
    panel_.SetEngine(std::move(engine));
    panel_.SetView(&view_);
  }

  // Timer1Timer(true) is one status tick with the window active; count ticks run one after
  // another.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) panel_.Timer1Timer(true);
  }

  testing_support::TempDir dir_;
  NoQuestion question_;
  CountingSounds sounds_;
  compressor::OptionsPanel options_;
  compressor::WatcherData watcher_data_;
  ControlPanel panel_;
  engine::EngineSnapshot* scan_ = nullptr;  // what the engine shows
  testing_support::FakeEngine* engine_ = nullptr;
  RecordingView view_;
};

TEST_F(ControlPanelTest, SizeLinesTruncateToWholeMebibytesAtTheBoundary) {
  struct Case {
    int64_t bytes;
    const char* size_line;
    const char* saved_line;
  };
  // 1048575 bytes is one short of a mebibyte, so the size truncates to 0 and the saved figure
  // reads less than one; 1048576 reads as 1.
  for (const Case& c : {Case{1048575, "All Files Size: 0 Mebibytes", "Saved Disk(s) Space: Less than One Mebibyte"},
                        Case{1048576, "All Files Size: 1 Mebibytes", "Saved Disk(s) Space: 1 Mebibytes"}}) {
    SCOPED_TRACE(c.bytes);
    scan_->StretchMode = true;
    scan_->AllFilesSize = c.bytes;
    scan_->SavedSpace = c.bytes;
    Tick();
    EXPECT_EQ(panel_.Label(5), c.size_line);
    EXPECT_EQ(panel_.Label(9), c.saved_line);
  }
}

// Already saved is size on disk minus real size: 4194304 - 7340037 = -3145733 bytes, which
// truncates toward zero to -3 mebibytes.
TEST_F(ControlPanelTest, RealSizeAboveSizeOnDiskShowsANegativeAlreadySavedFigure) {
  scan_->FilesSizeOnDisk = 4 * 1048576;
  scan_->RealFilesSizeOnDisk = 7 * 1048576 + 5;
  Tick();
  EXPECT_EQ(panel_.Label(8), "Already Saved Space: -3 Mebibytes");
}

TEST_F(ControlPanelTest, LineNineTextsNeverShowANegativeNumber) {
  struct Case {
    bool stretch;
    bool try_file;
    int64_t saved;
    const char* text;
  };
  const Case cases[] = {
      {true, false, -5 * 1048576, "Saved Disk(s) Space: Less than One Mebibyte"},
      {false, true, -5 * 1048576, "Supposed Save Space: Less than One Mebibyte"},
      {false, false, 1048575, "Supposed Save Space: Unknown"},
      {false, false, 3 * 1048576, "Supposed Save Space: 3 Mebibytes"},
      {true, true, 0, "Saved Disk(s) Space: Less than One Mebibyte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case builds its own options, panel and engine, so no line value is remembered from an
    // earlier case.
    compressor::OptionsPanel options({question_, sounds_, [] {}, [] {}, [] { return nullptr; }});
    options.SetChecked(Box::cb3, c.try_file);
    ControlPanel panel(options, watcher_data_);
    auto engine = std::make_unique<testing_support::FakeEngine>();
    engine->state.StretchMode = c.stretch;
    engine->state.SavedSpace = c.saved;
    panel.SetEngine(std::move(engine));
    panel.Timer1Timer(true);
    EXPECT_EQ(panel.Label(9), c.text);
  }
}

TEST_F(ControlPanelTest, LinesKeepTheirFirstCaptionUntilTheirValueChanges) {
  Tick();
  EXPECT_EQ(panel_.Label(3), "All Files Count:");
  EXPECT_EQ(panel_.Label(7), "Real Files Size on Disc:");
  EXPECT_EQ(panel_.Label(8), "Already Saved Space: 0 Mebibytes");
  EXPECT_EQ(panel_.Label(9), "Supposed Save Space: Unknown");  // -1 remembered: written at once
  scan_->AllFilesCount = 12;
  scan_->CompressedFilesCount = 3;
  Tick();
  EXPECT_EQ(panel_.Label(3), "All Files Count: 12");
  EXPECT_EQ(panel_.Label(4), "Compressed Files Count: 3");
  // A line changes only with its own value: a new mode alone leaves line 9 as it was.
  scan_->StretchMode = true;
  Tick();
  EXPECT_EQ(panel_.Label(9), "Supposed Save Space: Unknown");
}

// The pulse width steps from 1 up to 5, down to 0 and up again, and the status word is padded by
// that many spaces on each side.
TEST_F(ControlPanelTest, PulseRunsUpAndDownAndSlowsWhilePaused) {
  std::vector<int> widths;
  for (int i = 0; i < 12; ++i) {
    Tick();
    widths.push_back(panel_.PulseWidth());
    const std::string pad(static_cast<size_t>(panel_.PulseWidth()), ' ');
    EXPECT_EQ(panel_.StatusWord(), pad + "Analyzing" + pad);
  }
  EXPECT_EQ(widths, (std::vector<int>{1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2}));
  EXPECT_EQ(view_.interval, compressor::kTickInterval);
  // A paused engine switches the timer to the slower paused interval, and resuming restores the
  // normal one.
  scan_->Paused = true;
  Tick();
  EXPECT_EQ(view_.interval, compressor::kPausedTickInterval);
  EXPECT_EQ(compressor::Bare(panel_.StatusWord()), "Pause");
  scan_->Paused = false;
  Tick();
  EXPECT_EQ(view_.interval, compressor::kTickInterval);
}

TEST(StatusWordTable, FirstFlagSetDecides) {
  struct Case {
    bool defragmenting, paused, idle, stretch;
    const char* word;
    bool animate;
    const char* bar;  // empty: the engine's own text
  };
  // The flags are tried in the order defragmenting, paused, idle, stretch, and the first one set
  // picks the word. Only Pause and Idle stop the tray animation, and only Stretching and Analyzing
  // leave the bar to the engine's text.
  const Case cases[] = {
      {true, true, true, true, "Defragmenting", true, "Defragmenting"},
      {false, true, true, true, "Pause", false, "Pause"},
      {false, false, true, true, "Idle", false, "Idle..."},
      {false, false, false, true, "Stretching", true, ""},
      {false, false, false, false, "Analyzing", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const compressor::StatusShown shown = compressor::StatusFor(c.defragmenting, c.paused, c.idle, c.stretch);
    EXPECT_STREQ(shown.word, c.word);
    EXPECT_EQ(shown.animate, c.animate);
    // engine_text must be set exactly when the case gives no bar text of its own.
    EXPECT_EQ(shown.engine_text, *c.bar == '\0');
    if (*c.bar != '\0') {
      EXPECT_STREQ(shown.bar, c.bar);
    }
  }
}

// While analyzing, the bar carries StatusText word for word; once defragmenting, it reads
// Defragmenting although pause is also set.
TEST_F(ControlPanelTest, DefragmentingWinsOverPauseAndTheBarShowsTheEngineText) {
  scan_->StatusText = "Scaning /mnt/x/";
  Tick();
  EXPECT_EQ(view_.status_bar, "Scaning /mnt/x/");
  EXPECT_TRUE(view_.animation);
  scan_->Paused = true;
  scan_->Defragmenting = true;
  Tick();
  EXPECT_EQ(compressor::Bare(panel_.StatusWord()), "Defragmenting");
  EXPECT_EQ(view_.status_bar, "Defragmenting");
}

// An idle engine with AnalyzeComplete makes one tick log three lines, set the tray hint, show one
// balloon with the count and saved bytes, and send Acknowledge.
TEST_F(ControlPanelTest, CompletedAnalysisIsReportedOnceWithHintAndBalloon) {
  scan_->Idle = true;
  scan_->AnalyzeComplete = true;
  scan_->AllFilesCount = 42;
  scan_->SavedSpace = 123456;
  Tick();
  EXPECT_EQ(view_.log, (std::vector<std::string>{"Analyze|Stopped|As need", "Analyze|FilesCount|42",
                                                 "Analyze|Supposed Save Disk Space|123456"}));
  EXPECT_EQ(view_.hint, "Quobran\nIdle\nFiles Count: 42\nSupposed Save Disk(s) Space: 123456");
  EXPECT_EQ(view_.balloons, (std::vector<std::string>{"Files Count: 42\nSupposed Save Disk(s) Space: 123456"}));
  EXPECT_EQ(engine_->requests, std::vector<std::string>{"Acknowledge"});
  scan_->AnalyzeComplete = false;  // as the engine does on the request
  // Later ticks without the flag log nothing more, and the hint falls back to the name and state.
  Tick(5);
  EXPECT_EQ(view_.log.size(), 3u);
  EXPECT_EQ(view_.hint, "Quobran\nIdle");
}

// With cb3 checked, Start (pb4) sends Stretch with the options, clears pause, shows Preparing and
// turns pb4 into Cancel. It also locks cb1 but not cb6, disables pb3, enables pb6 and plays LOn.
TEST_F(ControlPanelTest, StartSetsThePassFlagsAndLocksTheEngineOptions) {
  Tick();  // the first tick enables the boxes
  scan_->Paused = true;
  options_.SetChecked(Box::cb3, true);
  engine_->requests.clear();
  sounds_.played.clear();
  panel_.pb4Click();
  EXPECT_TRUE(panel_.Working());
  EXPECT_EQ(engine_->requests, std::vector<std::string>{"Stretch"});
  EXPECT_TRUE(scan_->options.TryFile) << "the options go with the request";
  EXPECT_FALSE(scan_->Paused);
  EXPECT_EQ(panel_.StatusWord(), "Preparing");
  EXPECT_EQ(panel_.Caption(Control::pb4), compressor::kCancelCaption);
  EXPECT_FALSE(options_.Enabled(Box::cb1));
  EXPECT_TRUE(options_.Enabled(Box::cb6));
  EXPECT_TRUE(panel_.Disabled(Control::pb3));
  EXPECT_FALSE(panel_.Disabled(Control::pb6));
  EXPECT_EQ(sounds_.played, std::vector<Sound>{Sound::LOn});
  // Once stretching, the hint shows the saved space in mebibytes.
  scan_->StretchMode = true;
  Tick();
  EXPECT_EQ(view_.hint, "Quobran\nStretching\nSaved Disk(s) Space: 0 Mebibytes");
}

// A second pb4 click cancels: three log lines under Stretching with zero figures, one balloon and
// the hint with the same figures, and pb6 disabled again.
TEST_F(ControlPanelTest, CancelWritesItsLinesAndABalloonEndingInZero) {
  panel_.pb4Click();
  panel_.pb4Click();
  EXPECT_FALSE(panel_.Working());
  EXPECT_EQ(engine_->requests, (std::vector<std::string>{"Stretch", "Cancel"}));
  EXPECT_EQ(view_.log, (std::vector<std::string>{"Stretching|Stopped|As need", "Stretching|FilesCount|0",
                                                 "Stretching|Saved Disk Space|0"}));
  ASSERT_EQ(view_.balloons.size(), 1u);
  EXPECT_EQ(view_.balloons[0], "FilesCount: 0\nSaved Disk(s) Space: 0");
  EXPECT_EQ(view_.hint, "Quobran\nFilesCount: 0\nSaved Disk(s) Space: 0");
  EXPECT_TRUE(panel_.Disabled(Control::pb6));
}

// A completed stretch seen while working is acknowledged and then cancelled, so the last log line
// and the balloon give the engine's figures in bytes, here 2097152.
TEST_F(ControlPanelTest, CompletedStretchSeenByTheTickCancelsTheRun) {
  panel_.pb4Click();
  scan_->Idle = true;
  scan_->StretchComplete = true;
  scan_->AllFilesCount = 7;
  scan_->SavedSpace = 2 * 1048576;
  Tick();
  EXPECT_FALSE(panel_.Working());
  EXPECT_EQ(engine_->requests, (std::vector<std::string>{"Stretch", "Acknowledge", "Cancel"}));
  EXPECT_EQ(view_.log.back(), "Stretching|Saved Disk Space|2097152");
  EXPECT_EQ(view_.balloons.back(), "FilesCount: 7\nSaved Disk(s) Space: 2097152");
}

// With no stretch running, a completion is only acknowledged and no Cancel follows.
TEST_F(ControlPanelTest, CompletionWithoutARunningStretchStartsNothing) {
  scan_->Idle = true;
  scan_->StretchComplete = true;
  Tick();
  EXPECT_FALSE(panel_.Working());
  EXPECT_EQ(engine_->requests, std::vector<std::string>{"Acknowledge"});
}

// While working, Refresh neither rebuilds nor sounds, yet the hover over it is still recorded.
TEST_F(ControlPanelTest, RefreshIsIgnoredSilentlyWhileWorking) {
  panel_.pb4Click();
  sounds_.played.clear();
  panel_.pb3Click();
  panel_.MouseEnter(Control::pb3);
  EXPECT_TRUE(sounds_.played.empty());
  EXPECT_EQ(view_.rebuilds, 0);
  EXPECT_TRUE(panel_.Hovered(Control::pb3));
}

// When not working, Refresh rebuilds the tree once and sends Refresh to the engine.
TEST_F(ControlPanelTest, RefreshStartsANewAnalysis) {
  panel_.pb3Click();
  EXPECT_EQ(view_.rebuilds, 1);
  EXPECT_EQ(engine_->requests, std::vector<std::string>{"Refresh"});
}

TEST_F(ControlPanelTest, NewDiskSizesAreShownAndTheEngineCountsTheNewSelection) {
  compressor::DiskSizes sizes;
  sizes.Label1 = "Full Disk(s) Size: 4 Mebibytes";
  sizes.Label2 = "Free Disk(s) Size: Unknown";
  panel_.ShowDiskSizes(sizes);
  EXPECT_EQ(panel_.Label(1), sizes.Label1);
  EXPECT_EQ(panel_.Label(2), sizes.Label2);
  EXPECT_EQ(engine_->requests, std::vector<std::string>{"SelectionChanged"});
  EXPECT_EQ(view_.repainted, std::vector<Control>{Control::pb1});
}

// pb5 and the Pause1 menu item toggle the same engine pause, and pb5's caption and repaint follow.
TEST_F(ControlPanelTest, PauseFollowsTheEngineAndTheCaption) {
  panel_.pb5Click();
  EXPECT_TRUE(scan_->Paused);
  EXPECT_EQ(panel_.Caption(Control::pb5), "Resume");
  panel_.Pause1Click();
  EXPECT_FALSE(scan_->Paused);
  EXPECT_EQ(panel_.Caption(Control::pb5), "Pause");
  EXPECT_EQ(view_.repainted.back(), Control::pb5);
}

// The tick's argument marks the window active or not. Hiding sets tpLowest and showing sets
// tpLower; shown but inactive, ShowHide only brings it forward, so two fronts are counted by the
// third call.
TEST_F(ControlPanelTest, ShowHideAndBackgoundMoveThePriority) {
  panel_.Timer1Timer(true);
  panel_.ShowHide();
  EXPECT_FALSE(view_.visible);
  EXPECT_EQ(scan_->Priority, platform::ThreadPriority::tpLowest);
  panel_.ShowHide();
  EXPECT_TRUE(view_.visible);
  EXPECT_EQ(scan_->Priority, platform::ThreadPriority::tpLower);
  panel_.Timer1Timer(false);
  panel_.ShowHide();  // shown but not active: only brought forward
  EXPECT_TRUE(view_.visible);
  EXPECT_EQ(view_.fronts, 2);
  panel_.pb6Click();
  EXPECT_FALSE(view_.visible);
  EXPECT_EQ(scan_->Priority, platform::ThreadPriority::tpLowest);
}

TEST_F(ControlPanelTest, EveryWayOfShowingAHiddenWindowRestoresTpLower) {
  struct Case {
    const char* name;
    void (ControlPanel::*show)();
  };
  // Member-function pointers let one loop try each way back: pb6 again, ShowHide, and ComeForward
  // as on a second launch.
  for (const Case& c : {Case{"Backgound", &ControlPanel::pb6Click}, Case{"Show/Hide", &ControlPanel::ShowHide},
                        Case{"a second instance", &ControlPanel::ComeForward}}) {
    SCOPED_TRACE(c.name);
    // Each round starts hidden at tpLowest through pb6.
    panel_.pb6Click();
    ASSERT_FALSE(view_.visible);
    ASSERT_EQ(scan_->Priority, platform::ThreadPriority::tpLowest);
    const int fronts = view_.fronts;
    (panel_.*c.show)();
    EXPECT_TRUE(view_.visible);
    EXPECT_EQ(scan_->Priority, platform::ThreadPriority::tpLower);
    EXPECT_EQ(view_.fronts, fronts + 1);
  }
  // No raise was refused, so no notice was shown.
  EXPECT_TRUE(view_.notices.empty());
}

// With refuses_raising set, lowering works but raising fails. The first refusal shows the notice,
// which holds the status bar for kNoticeTicks ticks before giving way to the idle text.
TEST_F(ControlPanelTest, ARefusedRaiseIsSaidOnceAndHeldInTheStatusBarForAWhile) {
  engine_->refuses_raising = true;  // as a plain user's: lowered, never raised again
  scan_->Idle = true;
  panel_.pb6Click();  // lowering is allowed
  EXPECT_TRUE(view_.notices.empty());
  panel_.ComeForward();
  ASSERT_EQ(view_.notices, std::vector<std::string>{compressor::kPriorityRefusedNotice});
  Tick(compressor::kNoticeTicks);
  EXPECT_EQ(view_.status_bar, compressor::kPriorityRefusedNotice);
  Tick();
  EXPECT_EQ(view_.status_bar, "Idle...");
  // Refused again by every later way back: not said again.
  panel_.pb6Click();
  panel_.pb6Click();
  // The active tick makes the first ShowHide hide the window and the second show it again, one
  // more refused raise.
  panel_.Timer1Timer(true);
  panel_.ShowHide();
  panel_.ShowHide();
  EXPECT_TRUE(view_.visible);
  EXPECT_EQ(view_.notices.size(), 1u);
  Tick();
  EXPECT_EQ(view_.status_bar, "Idle...");
}

// Entering pb1 at this point plays nothing while pb7 plays LOff; with cb6 checked, hovering pb2
// and clicking About are silent, and About is asked to be silent.
TEST_F(ControlPanelTest, HoverSoundsOnlyOverEnabledButtons) {
  panel_.MouseEnter(Control::pb1);
  EXPECT_TRUE(sounds_.played.empty());
  panel_.MouseEnter(Control::pb7);
  EXPECT_EQ(sounds_.played, std::vector<Sound>{Sound::LOff});
  panel_.MouseLeave(Control::pb7);
  EXPECT_FALSE(panel_.Hovered(Control::pb7));
  options_.SetChecked(Box::cb6, true);
  sounds_.played.clear();
  panel_.MouseEnter(Control::pb2);
  panel_.pb7Click();
  EXPECT_TRUE(sounds_.played.empty());
  EXPECT_EQ(view_.abouts, std::vector<bool>{true});
}

// The pump hook clicks Exit a second time from inside the first exit's message loop, and only one
// Exit line is logged.
TEST_F(ControlPanelTest, ExitLogsStopsTheEngineOnceAndIgnoresASecondExit) {
  int nested = 0;
  view_.on_pump = [&] {
    if (nested++ == 0) panel_.pb2Click();
  };
  panel_.pb2Click();
  EXPECT_EQ(view_.log, std::vector<std::string>{"Quobran|Exit|User request"});
  EXPECT_EQ(view_.pumps, compressor::kExitPumpRounds);  // a thread that never ran never finishes
  // Exit releases the engine from both the panel and the options, then closes the log, saves the
  // settings and closes the window once each.
  EXPECT_EQ(panel_.Engine(), nullptr);
  EXPECT_EQ(options_.Engine(), nullptr);
  EXPECT_EQ(view_.log_closes, 1);
  EXPECT_EQ(view_.saves, 1);
  EXPECT_EQ(view_.closes, 1);
  Tick();  // no engine: nothing but the active flag
  EXPECT_EQ(view_.log.size(), 1u);
}

TEST(PaintedControls, CaptionColourRules) {
  using compressor::CaptionColour;
  using compressor::Rgb;
  // pb4 takes the given level with full blue even when disabled; other disabled buttons are gray,
  // enabled ones silver or their own tint, and pb3 turns gray when the third flag is set.
  EXPECT_EQ(CaptionColour(Control::pb4, false, false, 200), (Rgb{200, 200, 255}));
  EXPECT_EQ(CaptionColour(Control::pb1, false, false, 200), compressor::kGray);
  EXPECT_EQ(CaptionColour(Control::pb1, true, false, 200), compressor::kSilver);
  EXPECT_EQ(CaptionColour(Control::pb2, true, false, 200), (Rgb{200, 66, 66}));
  EXPECT_EQ(CaptionColour(Control::pb3, true, false, 200), (Rgb{100, 255, 100}));
  EXPECT_EQ(CaptionColour(Control::pb5, true, false, 200), (Rgb{200, 100, 200}));
  EXPECT_EQ(CaptionColour(Control::pb6, true, false, 200), (Rgb{100, 200, 200}));
  EXPECT_EQ(CaptionColour(Control::pb7, true, false, 200), (Rgb{200, 255, 100}));
  EXPECT_EQ(CaptionColour(Control::pb3, true, true, 200), compressor::kGray);
}

TEST(PaintedControls, FramesDarkenInwardAndStopAtBlack) {
  // pb4 darkens by 5 a ring (ring 8 gives 200 - 40 = 160, ring 40 gives 0), and pb1 by 1 a ring
  // (ring 66 gives 134).
  EXPECT_EQ(compressor::FrameLevel(Control::pb4, 8, 200), 160);
  EXPECT_EQ(compressor::FrameLevel(Control::pb1, 66, 200), 134);
  EXPECT_EQ(compressor::FrameLevel(Control::pb4, 40, 200), 0);
}

TEST(PaintedControls, CaptionFitKeepsATenthFreeAndEndsAtOnePoint) {
  // A text as wide as its size times its length, as high as its size.
  const auto measure = [](int length) {
    return [length](int points) { return compressor::TextSize{points * length, points}; };
  };
  // For a 291 by 27 box and a four-character text, 23 points leaves a tenth of the height free; x
  // and y are at least 29 and 2, a tenth of each side.
  const compressor::FittedCaption fitted = compressor::FitCaption(291, 27, measure(4));
  EXPECT_EQ(fitted.points, 23);  // 27 / 2 - 23 / 2 = 2 = 27 / 10
  EXPECT_GE(fitted.x, 29);
  EXPECT_GE(fitted.y, 2);
  // When nothing fits, the size ends at one point rather than zero.
  EXPECT_EQ(compressor::FitCaption(10, 10, measure(1000)).points, 1);
}

TEST(PaintedControls, WideningGrowsTheLeftRightAnchoredControls) {
  using compressor::ControlRect;
  using compressor::Rect;
  // At a 703 by 614 client, pb1 and pb2 both start at x 304 with width 391, while pb3 sits at the
  // left edge and pb6 at x 562.
  EXPECT_EQ(ControlRect(Control::pb1, 703, 614), (Rect{304, 8, 391, 202}));
  EXPECT_EQ(ControlRect(Control::pb2, 703, 614), (Rect{304, 562, 391, 27}));
  EXPECT_EQ(ControlRect(Control::pb3, 703, 614), (Rect{8, 562, 281, 27}));
  EXPECT_EQ(ControlRect(Control::pb6, 703, 614), (Rect{562, 249, 133, 27}));
}

// Each wave has a 44-byte header: RIFF, the little-endian size in bytes 4 to 7 equal to the total
// minus 8, WAVEfmt at 8 and data at 36.
TEST(SoundWave, EachSoundIsAShortPcmWave) {
  for (Sound sound : {Sound::LOn, Sound::LOff, Sound::Move}) {
    const std::string wave = compressor::MakeSoundWave(sound);
    ASSERT_GT(wave.size(), 44u);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wave.substr(36, 4), "data");
    const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(wave[at])); };
    EXPECT_EQ(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, wave.size() - 8);
    // Two bytes a sample at kSoundSampleRate for a fifth of a second bounds the data size.
    EXPECT_LT(wave.size(), 44u + compressor::kSoundSampleRate * 2 / 5);  // under 200 ms
  }
}

}  // namespace

namespace {

// A plain user's run: compressed sizes cannot be measured, and some changes were refused.
TEST_F(ControlPanelTest, UnmeasuredSizesReadUnknownAreExplainedOnceAndRefusalsReachTheBalloon) {
  panel_.pb4Click();
  scan_->StretchMode = true;
  scan_->FilesSizeOnDisk = 9 * 1048576;
  scan_->RealFilesSizeOnDisk = 9 * 1048576;  // the unmeasured ones counted at their plain size
  scan_->UnmeasuredCompressedFiles = 2;
  scan_->UnmeasuredCompressions = 3;
  Tick();
  EXPECT_EQ(panel_.Label(7), "Real Files Size on Disc(s): Unknown");
  EXPECT_EQ(panel_.Label(8), "Already Saved Space: Unknown");
  EXPECT_EQ(panel_.Label(9), "Saved Disk(s) Space: Unknown");
  ASSERT_EQ(view_.notices, std::vector<std::string>{compressor::kExactFiguresNotice});
  EXPECT_EQ(view_.status_bar, compressor::kExactFiguresNotice);
  Tick(3);
  EXPECT_EQ(view_.notices.size(), 1u) << "said once";

  // Refusals are counted per cause through RefusalCauseIndex; 4 not writable plus 1 shared give
  // the 5 in the balloon.
  scan_->RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(platform::ChangeOutcome::kNotWritable))] = 4;
  scan_->RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(platform::ChangeOutcome::kShared))] = 1;
  scan_->Idle = true;
  scan_->StretchComplete = true;
  Tick();
  EXPECT_FALSE(panel_.Working());
  ASSERT_FALSE(view_.balloons.empty());
  EXPECT_EQ(view_.balloons.back(), "FilesCount: 0\nSaved Disk(s) Space: 0\nFiles left unchanged: 5 (the log tells why)");

  // A new pass whose sizes are all measured shows figures again.
  scan_->UnmeasuredCompressedFiles = 0;
  scan_->UnmeasuredCompressions = 0;
  // With every size measured, 9 - 5 mebibytes on disk gives 4 already saved.
  scan_->RealFilesSizeOnDisk = 5 * 1048576;
  Tick();
  EXPECT_EQ(panel_.Label(7), "Real Files Size on Disc(s): 5 Mebibytes");
  EXPECT_EQ(panel_.Label(8), "Already Saved Space: 4 Mebibytes");
}

}  // namespace
