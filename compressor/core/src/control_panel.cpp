/*
 * Drives the main window's status panel and buttons from the engine's snapshots. Each Timer1Timer
 * tick reads one snapshot, rewrites the statistics labels that changed and picks the status word
 * and bar text. It then hands changes of state to ReportChanges, which logs finished passes, fills
 * the tray hint and balloon and stops a completed stretch. The panel owns the engine and lends its
 * raw pointer to the options panel, which is cleared before the engine is destroyed. pb4Click
 * toggles working_, which starts or cancels a stretch and locks or unlocks the engine option
 * boxes; every view call is skipped while no view is set.
 */
#include "compressor/control_panel.h"

#include <climits>
#include <utility>

#include "compressor/mebibytes.h"
#include "compressor/run_result.h"
#include "compressor/statistics_lines.h"
#include "compressor/watcher_data.h"

namespace compressor {

// Tested in this order, so a paused defragmentation still reads Defragmenting and a pause outranks
// idleness; only the two running passes return an empty bar text.
StatusShown StatusFor(bool defragmenting, bool paused, bool idle, bool stretch_mode) {
  if (defragmenting) return {"Defragmenting", true, false, "Defragmenting"};
  if (paused) return {"Pause", false, false, "Pause"};
  if (idle) return {"Idle", false, false, "Idle..."};
  if (stretch_mode) return {"Stretching", true, true, ""};
  return {"Analyzing", true, true, ""};
}

std::string UnchangedBalloonLine(const RunResult& result) {
  const int64_t unchanged = result.UnchangedFiles();
  // No unchanged files add nothing to the balloon; otherwise one more line, e.g. 3 gives "Files
  // left unchanged: 3 (the log tells why)".
  if (unchanged == 0) return "";
  return "\nFiles left unchanged: " + std::to_string(unchanged) + " (the log tells why)";
}

// Strips the spaces Timer1Timer pads the status word with, e.g. "  Idle...  " gives "Idle..."; an
// empty or all-space text gives an empty string.
std::string Bare(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

ControlPanel::ControlPanel(OptionsPanel& options, WatcherData& watcher_data)
    : options_(options), watcher_data_(watcher_data) {
  // Nine lines: 0 and 1 the disk sizes from ShowDiskSizes, 2 to 6 the five counted statistics, 7
  // the space already saved and 8 the saved or supposed saving.
  labels_ = {"All Space:",         "Free Space:",          "All Files Count:",
             "Compressed Files Count:", "All Files Size:", "Files Size on Disc:",
             "Real Files Size on Disc:", "Saved Disk Space:", "Supposed Save Disk(s) Space:"};
}

ControlPanel::~ControlPanel() {
  // The engine refers to the options panel's table and the window's log: it goes first.
  options_.SetEngine(nullptr);
  engine_.reset();
}

// The panel owns the engine and the options panel only gets its raw pointer, so passing null
// clears that pointer too.
void ControlPanel::SetEngine(std::unique_ptr<engine::Engine> engine) {
  engine_ = std::move(engine);
  options_.SetEngine(engine_.get());
}

void ControlPanel::ShowDiskSizes(const DiskSizes& sizes) {
  labels_[0] = sizes.Label1;
  labels_[1] = sizes.Label2;
  if (engine_) engine_->SelectionChanged();
  if (view_) view_->Repaint(Control::pb1);
}

// Only Refresh, locked while a stretch runs, and Backgound can be disabled; every other control
// always answers.
bool ControlPanel::Disabled(Control control) const {
  switch (control) {
    case Control::pb3:
      return working_;
    case Control::pb6:
      return backgound_disabled_;
    default:
      return false;
  }
}

std::string ControlPanel::Caption(Control control) const {
  switch (control) {
    case Control::pb1:
      return status_word_;
    case Control::pb2:
      return "Exit";
    case Control::pb3:
      return "Refresh";
    case Control::pb4:
      return working_ ? kCancelCaption : kStartCaption;
    case Control::pb5:
      // Follows the engine's pause flag, so it reads Pause when there is no engine.
      return engine_ && engine_->Snapshot().Paused ? kResumeCaption : kPauseCaption;
    case Control::pb6:
      return "Backgound";
    case Control::pb7:
      return "About...";
  }
  return "";
}

void ControlPanel::Timer1Timer(bool window_active) {
  window_active_ = window_active;
  // A tick arriving while one is still running, or before an engine exists, only records whether
  // the window is active, which ShowHide reads.
  if (tick_busy_ || !engine_) return;
  tick_busy_ = true;
  const engine::EngineSnapshot shot = engine_->Snapshot();
  if (view_) view_->SetTimerInterval(shot.Paused ? kPausedTickInterval : kTickInterval);
  // The padding width bounces: with a step of 1 it climbs 1, 2, 3, 4, 5, the step turns at 5 and
  // it falls to 0, where it turns again, so the word gets 0 to 5 spaces on each side.
  pulse_width_ += pulse_step_;
  if (pulse_width_ > 4 || pulse_width_ < 1) pulse_step_ = -pulse_step_;
  // Statistics first, then SetStatus, which replaces status_word_ with the bare word before it is
  // padded below.
  RefreshStatistics(shot);
  SetStatus(shot);
  status_word_ = std::string(static_cast<size_t>(pulse_width_), ' ') + status_word_ +
                 std::string(static_cast<size_t>(pulse_width_), ' ');
  // The padded word is compared, so a change of padding alone also reaches ReportChanges; there
  // the bare word decides whether more than pb1 is repainted.
  if (shot.Idle != remembered_idle_ || status_word_ != previous_status_) ReportChanges(shot);
  // Runs last, with working_ as ReportChanges may have left it after stopping a completed stretch.
  options_.UpdateEnabling(working_);
  tick_busy_ = false;
}

void ControlPanel::RefreshStatistics(const engine::EngineSnapshot& shot) {
  const bool real_known = shot.UnmeasuredCompressedFiles == 0;
  const bool saving_known = shot.UnmeasuredCompressions == 0;
  // An unknown real size is remembered as no value at all, so the line is written again once known.
  const int64_t values[5] = {shot.AllFilesCount, shot.CompressedFilesCount, shot.AllFilesSize, shot.FilesSizeOnDisk,
                             real_known ? shot.RealFilesSizeOnDisk : INT64_MIN};
  const std::string texts[5] = {AllFilesCountLine(values[0]), CompressedFilesCountLine(values[1]),
                                AllFilesSizeLine(values[2]), FilesSizeOnDiskLine(values[3]),
                                RealFilesSizeOnDiskLine(shot.RealFilesSizeOnDisk, real_known)};
  for (size_t line = 0; line < 5; ++line) {
    if (values[line] == shown_[line]) continue;
    shown_[line] = values[line];
    labels_[line + 2] = texts[line];
  }
  labels_[7] = AlreadySavedSpaceLine(shot.FilesSizeOnDisk, shot.RealFilesSizeOnDisk, real_known);
  if (shot.SavedSpace != shown_saved_ || saving_known != shown_saving_known_) {
    shown_saved_ = shot.SavedSpace;
    shown_saving_known_ = saving_known;
    labels_[8] = SavedSpaceLine(shot.SavedSpace, shot.StretchMode, options_.Checked(Box::cb3), saving_known);
  }
  // The flag is never cleared here, so the notice comes once, at the first tick that meets an
  // unmeasured size.
  if ((!real_known || !saving_known) && !exact_figures_said_) {
    exact_figures_said_ = true;
    Notice(kExactFiguresNotice);
  }
}

void ControlPanel::Notice(const char* text) {
  notice_ = text;
  // SetStatus shows this text instead of the status for the next kNoticeTicks ticks, counting down
  // one per tick.
  notice_ticks_ = kNoticeTicks;
  if (view_) view_->ShowNotice(text);
}

void ControlPanel::SetStatus(const engine::EngineSnapshot& shot) {
  const StatusShown shown = StatusFor(shot.Defragmenting, shot.Paused, shot.Idle, shot.StretchMode);
  status_word_ = shown.word;
  if (!view_) return;
  // The tray animation follows the status even while a notice holds the bar.
  view_->SetTrayAnimation(shown.animate);
  if (notice_ticks_ > 0) {
    --notice_ticks_;
    view_->SetStatusBar(notice_);
    return;
  }
  view_->SetStatusBar(shown.engine_text ? shot.StatusText : std::string(shown.bar));
}

void ControlPanel::ReportChanges(const engine::EngineSnapshot& shot) {
  const std::string bare = Bare(status_word_);
  const bool changed = status_word_ != previous_status_;
  // A hint is built on every call: the bare word and, in a stretch, the saving so far in
  // mebibytes.
  std::string hint = "Quobran\n" + bare;
  if (shot.StretchMode) hint += "\nSaved Disk(s) Space: " + Mebibytes(shot.SavedSpace);
  bool stretch_complete = shot.StretchComplete;
  // A finished analysis is reported only on a tick whose status changed: logged, shown in a
  // balloon with its file count and supposed saving in bytes, and acknowledged to the engine.
  if (changed && shot.AnalyzeComplete) {
    const RunResult result = ResultOf(shot, false);
    if (view_) {
      LogResult(result);
    }
    const std::string count = std::to_string(result.AllFilesCount);
    const std::string saved = std::to_string(result.SavedSpace);
    hint = "Quobran\n" + bare + "\nFiles Count: " + count + "\nSupposed Save Disk(s) Space: " + saved;
    if (view_) view_->ShowBalloon("Files Count: " + count + "\nSupposed Save Disk(s) Space: " + saved);
    engine_->Acknowledge();
    stretch_complete = false;  // acknowledged with the analysis
  }
  if (view_) view_->SetTrayHint(hint);
  // A completed stretch is acknowledged, and pb4Click then takes its stopping path, which cancels,
  // logs the result and shows its balloon.
  if (changed && stretch_complete) {
    engine_->Acknowledge();
    // Only a running stretch is stopped: a completion seen without one must not start another.
    if (working_) pb4Click();
  }
  // remembered_idle_ follows the snapshot only when the status kind changes; Timer1Timer compares
  // it to spot a change of idleness.
  const bool bare_changed = bare != Bare(previous_status_);
  if (bare_changed) remembered_idle_ = shot.Idle;
  previous_status_ = status_word_;
  if (!view_) return;
  view_->Repaint(Control::pb1);
  // Padding-only changes stop here; a new status kind also repaints the other six buttons and the
  // tree.
  if (!bare_changed) return;
  for (Control control : {Control::pb2, Control::pb3, Control::pb4, Control::pb5, Control::pb6, Control::pb7}) {
    view_->Repaint(control);
  }
  view_->RepaintTree();
}

void ControlPanel::LogResult(const RunResult& result) {
  // The writer calls view_ without checking it, so LogResult is only reached with a view set.
  WriteResultLog([this](const std::string& action, const std::string& object,
                        const std::string& reason) { view_->WriteLog(action, object, reason); },
                 result);
}

void ControlPanel::pb4Click() {
  if (Disabled(Control::pb4)) return;
  Play(Sound::LOn);
  // One button both starts and cancels, and working_ decides which path follows; Backgound is
  // locked whenever no stretch is running.
  working_ = !working_;
  status_word_ = "Preparing";
  backgound_disabled_ = !working_;
  if (view_) {
    for (Control control : {Control::pb1, Control::pb2, Control::pb3, Control::pb4, Control::pb5, Control::pb6}) {
      view_->Repaint(control);
    }
  }
  // The engine changes its pass flags together with the options, so it never acts on half of them.
  if (working_) {
    // The watcher table is null here while it has not been loaded.
    if (engine_) engine_->Stretch(options_.EngineOptions(), watcher_data_.Table());
    options_.SaveSettings();
    options_.SetEngineBoxesEnabled(false);
    return;
  }
  // Without an engine the cancel path still logs and reports a stretch result of zeros.
  RunResult result;
  result.stretch = true;
  if (engine_) {
    engine_->Cancel(options_.EngineOptions());
    result = ResultOf(engine_->Snapshot(), true);
  }
  options_.SaveSettings();
  options_.SetEngineBoxesEnabled(true);
  if (!view_) return;
  LogResult(result);
  const std::string count = std::to_string(result.AllFilesCount);
  const std::string saved = std::to_string(result.SavedSpace);
  view_->SetTrayHint("Quobran\nFilesCount: " + count + "\nSaved Disk(s) Space: " + saved);
  view_->ShowBalloon("FilesCount: " + count + "\nSaved Disk(s) Space: " + saved + UnchangedBalloonLine(result));
}

void ControlPanel::pb5Click() {
  if (Disabled(Control::pb5)) return;
  Play(Sound::LOn);
  // Toggles the engine's pause from its current snapshot; pb5's caption follows on its next
  // repaint.
  if (engine_) engine_->SetPaused(!engine_->Snapshot().Paused);
}

void ControlPanel::Pause1Click() {
  pb5Click();
  // The menu path repaints pb5 itself, since the button's caption depends on the pause flag.
  if (view_) view_->Repaint(Control::pb5);
}

void ControlPanel::SetEnginePriorityForVisibility(bool visible) {
  if (!engine_) return;
  // A visible window gives the engine tpLower, a hidden one tpLowest; a refused change raises its
  // notice only once.
  if (engine_->SetPriority(visible ? platform::ThreadPriority::tpLower : platform::ThreadPriority::tpLowest)) return;
  if (priority_refusal_said_) return;
  priority_refusal_said_ = true;
  Notice(kPriorityRefusedNotice);
}

void ControlPanel::pb6Click() {
  if (Disabled(Control::pb6) || !view_) return;
  Play(Sound::LOn);
  const bool visible = !view_->WindowVisible();
  view_->SetWindowVisible(visible);
  SetEnginePriorityForVisibility(visible);
  if (visible) view_->BringToFront();
}

void ControlPanel::ShowHide() {
  if (!view_) return;
  Play(Sound::LOn);
  // Three cases: a hidden window is shown; a visible window that was active at the last tick is
  // hidden; a visible but inactive one is only brought to the front.
  if (!view_->WindowVisible()) {
    view_->SetWindowVisible(true);
    SetEnginePriorityForVisibility(true);
    view_->BringToFront();
  } else if (window_active_) {
    view_->SetWindowVisible(false);
    SetEnginePriorityForVisibility(false);
  } else {
    view_->BringToFront();
    SetEnginePriorityForVisibility(true);
  }
}

void ControlPanel::ComeForward() {
  if (!view_) return;
  view_->SetWindowVisible(true);
  SetEnginePriorityForVisibility(true);
  view_->BringToFront();
}

void ControlPanel::pb3Click() {
  // Checks working_ itself, the same condition Disabled gives pb3; the view's tree is rebuilt
  // before the engine refreshes.
  if (working_) return;
  Play(Sound::LOn);
  if (view_) view_->RebuildTree();
  if (engine_) engine_->Refresh();
}

void ControlPanel::pb7Click() {
  if (Disabled(Control::pb7)) return;
  Play(Sound::LOn);
  if (view_) view_->ShowAbout(options_.Checked(Box::cb6));
}

void ControlPanel::pb2Click() {
  // exit_busy_ keeps a second exit, delivered while messages are pumped below, from running inside
  // the first.
  if (Disabled(Control::pb2) || exit_busy_) return;
  exit_busy_ = true;
  Play(Sound::LOn);
  if (engine_) {
    if (view_) view_->WriteLog("Quobran", "Exit", "User request");
    engine_->Terminate();
    // Serves at most kExitPumpRounds rounds of messages while the engine is not finished; the
    // destruction below then does any remaining waiting.
    for (int round = 0; round < kExitPumpRounds && !engine_->Snapshot().Finished; ++round) {
      if (view_) view_->PumpMessages();
    }
    // Cleared before the reset, as in the destructor, and the log is closed only after the engine
    // that refers to it is gone.
    options_.SetEngine(nullptr);
    // The destruction waits for the body, serving its calls into the main thread meanwhile.
    engine_.reset();
    if (view_) view_->CloseLog();
  }
  if (view_) {
    // The settings are saved and the window closed even when there was no engine.
    view_->SaveSettings();
    view_->CloseWindow();
  }
  exit_busy_ = false;
}

void ControlPanel::MouseEnter(Control control) {
  // pb1 and disabled controls stay silent, but every control records the hover and is repainted.
  if (control != Control::pb1 && !Disabled(control)) Play(Sound::LOff);
  hovered_[Index(control)] = true;
  if (view_) view_->Repaint(control);
}

void ControlPanel::MouseLeave(Control control) {
  hovered_[Index(control)] = false;
  if (view_) view_->Repaint(control);
}

}  // namespace compressor
