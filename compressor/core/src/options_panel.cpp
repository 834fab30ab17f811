/*
 * Keeps the checked and enabled state of the option checkboxes and turns their clicks into sounds,
 * engine options, rescans and settings saves. kOptionBoxes describes each box; boxes backed by an
 * engine option row take their key and default from that row, and the rest use their own key and
 * default. Clicked and SetChecked store the state, show it through view_, and raise the box's
 * handler through RaiseClick. The handlers do nothing while LoadingSettings is set. ApplyOptions
 * builds engine::Options from the checked boxes, hands them with the watcher table to the engine,
 * then saves the settings.
 */
#include "compressor/options_panel.h"

#include "engine/engine.h"

namespace compressor {

namespace {

// The most message-pump rounds ApplyOptions spends waiting for engine_ to be set.
constexpr int kPumpRounds = 1000;

// Linear search of engine::kOptionRows by member pointer; null when no row matches, which makes
// the box a box with its own key.
const engine::OptionRow* Row(bool engine::Options::*field) {
  for (const engine::OptionRow& row : engine::kOptionRows) {
    if (row.field == field) return &row;
  }
  return nullptr;
}

}  // namespace

// The entries must follow the Box order, since DesignOf maps cb1 to index 0 through cb11 to index
// 10. cb6, cb7 and cb8 have no engine row and use their own keys, and only cb7 defaults to
// checked.
const std::array<OptionBoxDesign, kBoxCount> kOptionBoxes = {{
    {Box::cb1, 8, 322, "Exclude Windows System Folders",
     "Check this checkbox if You want save Windows System Folders (WSF) not compressed \n"
     "(Strongly Recommended because WSF must accessed faster!)\nUncheck ONLY if you have fast CPU!",
     Row(&engine::Options::ExcludeSystem), nullptr, false},
    {Box::cb2, 8, 341, "Use Smart File Selector",
     "Check if You need use Smart File Selector (by Size, Type and Use Frequency) \nRecommended!",
     Row(&engine::Options::SmartFile), nullptr, false},
    {Box::cb3, 8, 358, "Try Files before Compress",
     "Check if You need to try Compress without Real Compression\n(allow save disk not fragmented but slower)",
     Row(&engine::Options::TryFile), nullptr, false},
    {Box::cb4, 8, 375, "Preserve System Files", "Preserve System Files from Compression.\nSTRONGLY RECOMMENDED!",
     Row(&engine::Options::PreserveSystem), nullptr, false},
    {Box::cb5, 8, 391, "Decompress Worthy Files",
     "Decompress Frequently Used, System and Small Files\nAllow decompress all files which not need compression",
     Row(&engine::Options::DecompWorthy), nullptr, false},
    {Box::cb6, 304, 322, "Disable Sound", "Disable Sound", nullptr, "DisSound", false},
    {Box::cb7, 304, 337, "Save Window Position", "Save window position and restore it after restart Quobran",
     nullptr, "SaveWinPos", true},
    {Box::cb8, 304, 354, "Clear log every Start", "Clear log every run", nullptr, "ClearLog", false},
    {Box::cb9, 8, 407, "Use Velnor Data", "Use Velnor Data.\nAllows gets more accurately result.",
     Row(&engine::Options::UseVelnor), nullptr, false},
    {Box::cb10, 8, 423, "Defragment each modifyed file", "Defragment each file after compression or decompression",
     Row(&engine::Options::Defragment), nullptr, false},
    {Box::cb11, 8, 439, "Defragment any fragmented file",
     "Defragment any file. Need large memory If you have large disks.", Row(&engine::Options::DefragmentAny), nullptr,
     false},
}};

// Asked when cb1 is unchecked; answering no checks the box again.
const char* const kExcludeSystemWarning = "Warning!\nUnchecking this checkbox can slow down your system!\nAre you sure?";
// The same question for cb4 (Preserve System Files).
const char* const kPreserveSystemWarning =
    "Warning!\nUnchecking this checkbox can slow down your system\nor even damage system!\nAre you sure?";

// Values outside the enum give an empty name.
std::string_view SoundName(Sound sound) {
  switch (sound) {
    case Sound::LOn:
      return "LOn";
    case Sound::LOff:
      return "LOff";
    case Sound::Move:
      return "Move";
  }
  return "";
}

// Box values start at 1, hence the minus one.
const OptionBoxDesign& DesignOf(Box box) { return kOptionBoxes[static_cast<size_t>(box) - 1]; }

// An engine row's key takes precedence over own_key.
const char* SettingsKey(const OptionBoxDesign& design) {
  return design.engine_option != nullptr ? design.engine_option->key : design.own_key;
}

// An engine row's default takes precedence over own_default.
bool DefaultChecked(const OptionBoxDesign& design) {
  return design.engine_option != nullptr ? design.engine_option->default_value : design.own_default;
}

OptionsPanel::OptionsPanel(Services services) : services_(std::move(services)) {
  // The boxes start unchecked and disabled; the settings check them, the first tick enables them.
}

// A new view gets the whole current state, since changes made before it was attached were never
// shown; null detaches the view.
void OptionsPanel::SetView(OptionsView* view) {
  view_ = view;
  if (view_ == nullptr) return;
  for (const OptionBoxDesign& design : kOptionBoxes) {
    view_->ShowChecked(design.box, Checked(design.box));
    view_->ShowEnabled(design.box, Enabled(design.box));
  }
}

void OptionsPanel::Show(Box box) {
  if (view_ != nullptr) view_->ShowChecked(box, Checked(box));
}

void OptionsPanel::SetEnabled(Box box, bool enabled) {
  // An unchanged value is not sent to the view again.
  if (enabled_[Index(box)] == enabled) return;
  enabled_[Index(box)] = enabled;
  if (view_ != nullptr) view_->ShowEnabled(box, enabled);
}

void OptionsPanel::SetChecked(Box box, bool checked) {
  // The handler is raised only on a real change, so loading a stored value equal to the current
  // one raises nothing.
  if (checked_[Index(box)] == checked) return;
  checked_[Index(box)] = checked;
  Show(box);
  RaiseClick(box);
}

void OptionsPanel::Clicked(Box box, bool checked) {
  // A click on a disabled box is undone by showing the stored state again, without raising a
  // handler.
  if (!Enabled(box)) {
    Show(box);
    return;
  }
  // Unlike SetChecked, a click raises the handler even when the state is unchanged.
  checked_[Index(box)] = checked;
  Show(box);
  RaiseClick(box);
}

void OptionsPanel::RaiseClick(Box box) {
  switch (box) {
    case Box::cb1:
      return cb1Click();
    case Box::cb2:
      return cb2Click();
    case Box::cb3:
      return cb3Click();
    case Box::cb4:
      return cb4Click();
    case Box::cb5:
      return cb5Click();
    case Box::cb6:
      return cb6Click();
    case Box::cb9:
      return cb9Click();
    case Box::cb10:
      return cb10Click();
    case Box::cb11:
      return cb11Click();
    case Box::cb7:
    case Box::cb8:
      return;  // counted only when the settings are saved
  }
}

void OptionsPanel::Play(Sound sound) {
  // cb6 is Disable Sound, so while it is checked nothing plays.
  if (!Checked(Box::cb6)) services_.sound.Play(sound);
}

void OptionsPanel::RequestRescan() {
  if (engine_ != nullptr) engine_->RequestRescan();
}

void OptionsPanel::cb1Click() { GuardedOption(Box::cb1, cb1Busy_, kExcludeSystemWarning); }
void OptionsPanel::cb4Click() { GuardedOption(Box::cb4, cb4Busy_, kPreserveSystemWarning); }

// The busy flag stops re-entry when SetChecked raises this handler again. Checking the box
// rescans. Unchecking asks the warning: no checks the box again without a rescan, and yes rescans.
// The options are applied in every case.
void OptionsPanel::GuardedOption(Box box, bool& busy, const char* warning) {
  if (LoadingSettings || busy) return;
  busy = true;
  Play(Sound::Move);
  if (Checked(box)) {
    RequestRescan();
  } else if (!services_.question.AskYesNo(warning)) {
    SetChecked(box, true);  // its handler, raised by this, sees the busy flag
  } else {
    RequestRescan();
  }
  ApplyOptions();
  busy = false;
}

void OptionsPanel::PlainEngineOption(bool rescan) {
  if (LoadingSettings) return;
  Play(Sound::Move);
  ApplyOptions();
  if (rescan) RequestRescan();
}

void OptionsPanel::cb2Click() { PlainEngineOption(true); }
// Passes rescan as true when there is no engine or it is not stretching.
void OptionsPanel::cb3Click() {
  // A trial changes what an analysis finds, not what a running stretch does.
  PlainEngineOption(engine_ == nullptr || !engine_->Snapshot().StretchMode);
}
void OptionsPanel::cb5Click() { PlainEngineOption(true); }
void OptionsPanel::cb10Click() { PlainEngineOption(false); }
void OptionsPanel::cb11Click() { PlainEngineOption(false); }

// OptionsUpdating is set here as well, so a nested call during the update returns at once.
void OptionsPanel::cb9Click() {
  if (LoadingSettings || OptionsUpdating) return;
  OptionsUpdating = true;
  Play(Sound::Move);
  ApplyOptions();
  RequestRescan();
  OptionsUpdating = false;
}

void OptionsPanel::cb6Click() {
  // Turning the sounds back on is heard, turning them off is silent.
  if (!Checked(Box::cb6)) Play(Sound::Move);
}

void OptionsPanel::ApplyOptions() {
  // Pumps events, at most kPumpRounds times, while the engine is not yet set and a pump is given.
  // If it is still null, nothing is applied or saved.
  for (int round = 0; engine_ == nullptr && round < kPumpRounds && services_.pump_messages; ++round) {
    services_.pump_messages();
  }
  engine::Engine* engine = engine_;
  if (engine == nullptr) return;
  // A table, once loaded, lives for the whole run; there is nothing to hand over before that.
  engine->SetWatcherTable(services_.watcher_table ? services_.watcher_table() : nullptr);
  // Rescan::kNo, because the handlers request any rescan themselves after this.
  engine->SetOptions(EngineOptions(), engine::Engine::Rescan::kNo);
  SaveSettings();
}

engine::Options OptionsPanel::EngineOptions() const {
  engine::Options options;
  for (const OptionBoxDesign& design : kOptionBoxes) {
    // The assignment goes through the row's member pointer; options with no box keep
    // engine::Options defaults.
    if (design.engine_option != nullptr) options.*design.engine_option->field = Checked(design.box);
  }
  return options;
}

void OptionsPanel::SaveSettings() {
  // Saving is suppressed while loading, so a half-applied set of values is never written.
  if (!LoadingSettings && services_.save_settings) services_.save_settings();
}

void OptionsPanel::UpdateEnabling(bool working) {
  OptionsUpdating = true;
  // While working only engine-backed boxes are disabled; cb6, cb7 and cb8 stay enabled.
  for (const OptionBoxDesign& design : kOptionBoxes) SetEnabled(design.box, design.engine_option == nullptr || !working);
  OptionsUpdating = false;
}

void OptionsPanel::SetEngineBoxesEnabled(bool enabled) {
  for (const OptionBoxDesign& design : kOptionBoxes) {
    if (design.engine_option != nullptr) SetEnabled(design.box, enabled);
  }
}

}  // namespace compressor
