// The eleven option boxes on Qt's offscreen platform: real clicks, real warning boxes answered by
// the test, an engine that is not running, and the settings file in a temporary folder.
#include "compressor_ui/option_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "compressor/quobran_settings.h"
#include "compressor_ui/message_question.h"
#include "fake_engine.h"
#include "shared/settings_file.h"
#include "temp_dir.h"

namespace {

using compressor::Box;
using compressor::OptionsPanel;
using compressor::Sound;
using compressor::ui::OptionBoxes;

// Keeps every sound played, in order, so a test can count Move sounds or check that nothing was
// heard.
class CountingSounds final : public compressor::SoundPlayer {
 public:
  void Play(Sound sound) override { played.push_back(sound); }
  std::vector<Sound> played;
};

// Answers every warning box that opens with `answer`, and keeps their texts.
class WarningAnswerer {
 public:
  explicit WarningAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    // Polling every 5 ms lets the answer come from inside whatever event loop the modal box runs,
    // so the click that opened the box can return once it is answered.
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      texts.push_back(box->text().toStdString());
      icons.push_back(box->icon());
      box->button(answer_)->click();
    });
    timer_.start();
  }

  std::vector<std::string> texts;
  std::vector<QMessageBox::Icon> icons;

 private:
  QMessageBox::StandardButton answer_;
  QTimer timer_;
};

class OptionBoxesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not in the order written here. sounds_, host_ and
  // question_ are declared before panel_, and panel_ before boxes_, so each already exists when it
  // is passed on. Reordering the fields would hand over unbuilt objects.
  OptionBoxesTest()
      : question_(&host_),
        panel_({question_, sounds_, [this] { Save(); }, nullptr, nullptr}),
        boxes_(new OptionBoxes(host_, panel_)) {
    // The host is shown at the designed client size, so box geometry matches the design and mouse
    // clicks land on real widgets.
    host_.resize(compressor::kDesignedClientWidth, compressor::kDesignedClientHeight);
    host_.show();
  }

  // Start-up as far as the options go: settings, engine, hand-over, then the first tick.
  void StartUp() {
    // Reads whatever settings file is in the temporary folder, so a test that writes one before
    // StartUp sees its values.
    compressor::LoadSettings(panel_, Path(), {}, 1920, 1080);
    panel_.SetEngine(&engine_);
    panel_.ApplyOptions();
    panel_.UpdateEnabling(false);
    // Clearing the requests, sounds and save count here leaves only what the test's own clicks
    // cause.
    engine_.requests.clear();
    sounds_.played.clear();
    saves_ = 0;
  }

  std::string Path() const { return dir_.path() + shared::kSettingsFileName; }
  void Save() {
    ++saves_;
    compressor::SaveSettings(panel_, Path(), {});
  }
  // Returned by reference, so a test can set Paused or StretchMode on the state the engine
  // reports.
  engine::EngineSnapshot& scan() { return engine_.state; }
  // A new pass asked for since the requests were last cleared.
  bool Rescanned() const { return engine_.Requested("RequestRescan") || engine_.Requested("SetOptions+Rescan"); }
  QCheckBox& CheckBox(Box box) const { return boxes_->CheckBox(box); }
  // A click on the box's square, as a user makes it.
  void Click(Box box) { QTest::mouseClick(&CheckBox(box), Qt::LeftButton, {}, QPoint(6, CheckBox(box).height() / 2)); }
  int Moves() const { return static_cast<int>(std::count(sounds_.played.begin(), sounds_.played.end(), Sound::Move)); }
  // -1 marks a missing key, which keeps it apart from a stored 0 or 1.
  int32_t Stored(const char* key) const { return shared::ReadProfile(Path()).GetInt("Main", key, -1); }

  testing_support::TempDir dir_;
  testing_support::FakeEngine engine_;
  CountingSounds sounds_;
  QWidget host_;
  compressor::ui::MessageBoxQuestion question_;
  int saves_ = 0;
  OptionsPanel panel_;
  OptionBoxes* boxes_;  // owned by host_
};

// Each box must be named "cb" plus its enum number and be 225 by 17 at its designed place. At
// client height 614, cb11 moves to (8, 539) and cb6 to (304, 422).
TEST_F(OptionBoxesTest, EveryBoxSitsWhereDesignedWithItsCaptionAndHint) {
  for (const compressor::OptionBoxDesign& design : compressor::kOptionBoxes) {
    const QCheckBox& box = CheckBox(design.box);
    const std::string name = "cb" + std::to_string(static_cast<int>(design.box));
    EXPECT_EQ(box.objectName().toStdString(), name);
    EXPECT_EQ(host_.findChild<QCheckBox*>(QString::fromStdString(name)), &box);
    EXPECT_EQ(box.geometry(), QRect(design.left, design.top, 225, 17)) << name;
    EXPECT_EQ(box.text().toStdString(), design.caption);
    EXPECT_EQ(box.toolTip().toStdString(), design.hint);
    EXPECT_EQ(box.cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_EQ(CheckBox(Box::cb4).toolTip(), "Preserve System Files from Compression.\nSTRONGLY RECOMMENDED!");
  boxes_->FollowClientHeight(614);
  EXPECT_EQ(CheckBox(Box::cb11).pos(), QPoint(8, 539));
  EXPECT_EQ(CheckBox(Box::cb6).pos(), QPoint(304, 422));
}

// Without UpdateEnabling every box stays disabled. The click below must then neither ask for a
// pass nor play a sound, while cb2 still reads as checked.
TEST_F(OptionBoxesTest, AllElevenAreGreyedOutBeforeTheFirstTick) {
  compressor::LoadSettings(panel_, Path(), {}, 1920, 1080);
  panel_.SetEngine(&engine_);
  panel_.ApplyOptions();
  for (const compressor::OptionBoxDesign& design : compressor::kOptionBoxes) {
    EXPECT_FALSE(CheckBox(design.box).isEnabled()) << design.caption;
  }
  EXPECT_TRUE(CheckBox(Box::cb1).isChecked()) << "the stored states show already";
  engine_.requests.clear();
  Click(Box::cb2);
  EXPECT_TRUE(CheckBox(Box::cb2).isChecked());
  EXPECT_FALSE(Rescanned());
  EXPECT_TRUE(sounds_.played.empty());

  panel_.UpdateEnabling(false);
  EXPECT_FALSE(panel_.OptionsUpdating) << "the first tick ends the start-up guard";
  for (const compressor::OptionBoxDesign& design : compressor::kOptionBoxes) {
    EXPECT_TRUE(CheckBox(design.box).isEnabled()) << design.caption;
  }
}

// During a stretch run only the boxes with an engine option are disabled, so cb6 stays usable and
// cb9 does not. SetEngineBoxesEnabled greys them at once.
TEST_F(OptionBoxesTest, TheEightEngineBoxesAreGreyedOutWhileAStretchRunIsActive) {
  StartUp();
  panel_.UpdateEnabling(true);
  for (const compressor::OptionBoxDesign& design : compressor::kOptionBoxes) {
    EXPECT_EQ(CheckBox(design.box).isEnabled(), !design.engine_option) << design.caption;
  }
  EXPECT_TRUE(CheckBox(Box::cb6).isEnabled());
  EXPECT_FALSE(CheckBox(Box::cb9).isEnabled());
  panel_.UpdateEnabling(false);
  panel_.SetEngineBoxesEnabled(false);  // Start, without waiting for the tick
  EXPECT_FALSE(CheckBox(Box::cb10).isEnabled());
  EXPECT_TRUE(CheckBox(Box::cb8).isEnabled());
}

TEST_F(OptionBoxesTest, UncheckingAWarnedOptionAsksFirst) {
  struct Case {
    Box box;
    const char* key;
    const char* warning;
    QMessageBox::StandardButton answer;
  };
  // Each warned box is tried with both answers. Each case removes the settings file and starts up
  // again, so the box begins checked from the defaults.
  const Case cases[] = {
      {Box::cb1, "ExcludeSystem", compressor::kExcludeSystemWarning, QMessageBox::No},
      {Box::cb1, "ExcludeSystem", compressor::kExcludeSystemWarning, QMessageBox::Yes},
      {Box::cb4, "PreserveSystem", compressor::kPreserveSystemWarning, QMessageBox::No},
      {Box::cb4, "PreserveSystem", compressor::kPreserveSystemWarning, QMessageBox::Yes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.answer == QMessageBox::Yes ? " answered Yes" : " answered No"));
    std::remove(Path().c_str());
    StartUp();
    ASSERT_TRUE(CheckBox(c.box).isChecked());
    // Pausing first shows that the click ends the pause whichever answer is given.
    scan().Paused = true;
    WarningAnswerer answerer(c.answer);
    Click(c.box);

    ASSERT_EQ(answerer.texts, std::vector<std::string>{c.warning});
    EXPECT_EQ(answerer.icons.front(), QMessageBox::Warning);
    // No keeps the box checked, stores 1 and asks for no pass. Yes unchecks it, stores 0 and asks
    // for a pass. Both play one Move sound and save once.
    const bool kept = c.answer == QMessageBox::No;
    EXPECT_EQ(CheckBox(c.box).isChecked(), kept);
    EXPECT_EQ(panel_.Checked(c.box), kept);
    EXPECT_EQ(Rescanned(), !kept) << "No restarts nothing";
    EXPECT_EQ(Moves(), 1);
    EXPECT_EQ(saves_, 1) << "saved, changed or not";
    EXPECT_EQ(Stored(c.key), kept ? 1 : 0);
    EXPECT_EQ(scan().options.ExcludeSystem, panel_.Checked(Box::cb1));
    EXPECT_EQ(scan().options.PreserveSystem, panel_.Checked(Box::cb4));
    EXPECT_FALSE(scan().Paused);
  }
}

TEST_F(OptionBoxesTest, CheckingAWarnedOptionShowsNoWarning) {
  // Both warned options start off, so each click turns one on, which must not open a warning.
  shared::WriteProfile(Path(), "Main", {{"ExcludeSystem", "0"}, {"PreserveSystem", "0"}});
  StartUp();
  WarningAnswerer answerer(QMessageBox::No);
  for (const Box box : {Box::cb1, Box::cb4}) {
    engine_.requests.clear();
    Click(box);
    EXPECT_TRUE(CheckBox(box).isChecked());
    EXPECT_TRUE(Rescanned());
  }
  EXPECT_TRUE(answerer.texts.empty());
  EXPECT_EQ(Moves(), 2);
  EXPECT_EQ(Stored("ExcludeSystem"), 1);
  EXPECT_EQ(Stored("PreserveSystem"), 1);
}

TEST_F(OptionBoxesTest, WhichOptionsAskForANewAnalysis) {
  struct Case {
    Box box;
    bool stretching;
    bool rescan;
  };
  // The rescan column says whether a click asks for a pass. cb10 and cb11 never do, and cb3 does
  // not during a stretch run.
  const Case cases[] = {
      {Box::cb2, false, true},   {Box::cb2, true, true},   {Box::cb3, false, true},
      {Box::cb3, true, false},  // a trial does not restart a stretch run
      {Box::cb5, false, true},   {Box::cb9, false, true},  {Box::cb10, false, false},
      {Box::cb10, true, false},  {Box::cb11, false, false}, {Box::cb11, true, false},
  };
  StartUp();
  for (const Case& c : cases) {
    const std::string trace = compressor::DesignOf(c.box).caption + std::string(c.stretching ? " stretching" : "");
    scan().StretchMode = c.stretching;
    engine_.requests.clear();
    const bool before = CheckBox(c.box).isChecked();
    Click(c.box);
    EXPECT_NE(CheckBox(c.box).isChecked(), before) << trace;
    EXPECT_EQ(Rescanned(), c.rescan) << trace;
    // The stored value is the new state: a box that was checked stores 0 at once.
    EXPECT_EQ(Stored(compressor::SettingsKey(compressor::DesignOf(c.box))), before ? 0 : 1) << trace << ": saved at once";
  }
  // Every one of the ten clicks plays exactly one Move sound.
  EXPECT_EQ(Moves(), static_cast<int>(std::size(cases)));
}

TEST_F(OptionBoxesTest, AnyEngineOptionEndsAPauseAndTheOthersDoNot) {
  StartUp();
  // Answering Yes lets the clicks that uncheck cb1 and cb4 go through. Boxes without an engine
  // option leave the pause as it was.
  WarningAnswerer answerer(QMessageBox::Yes);
  for (const compressor::OptionBoxDesign& design : compressor::kOptionBoxes) {
    scan().Paused = true;
    Click(design.box);
    EXPECT_EQ(scan().Paused, design.engine_option == nullptr) << design.caption;
  }
  EXPECT_TRUE(scan().options.UseVelnor);
  EXPECT_TRUE(scan().options.Defragment);
  EXPECT_TRUE(scan().options.DefragmentAny);
}

TEST_F(OptionBoxesTest, DisableSoundIsSilentWhenCheckedAndHeardWhenUnchecked) {
  StartUp();
  // Checking cb6 is silent, a cb2 click while it is checked is silent, and unchecking it plays one
  // Move. Only cb2 saves, while cb6 is still checked.
  Click(Box::cb6);
  EXPECT_TRUE(panel_.Checked(Box::cb6));
  EXPECT_TRUE(sounds_.played.empty()) << "turning the sounds off is silent";
  Click(Box::cb2);
  EXPECT_TRUE(sounds_.played.empty()) << "no sounds while disabled";
  Click(Box::cb6);
  EXPECT_EQ(sounds_.played, std::vector<Sound>{Sound::Move}) << "turning them on is heard";
  EXPECT_EQ(saves_, 1) << "only the cb2 click saved";
  EXPECT_EQ(Stored("DisSound"), 1) << "cb6 waits for the next save";

  // cb7 and cb8 neither save nor play a sound.
  Click(Box::cb7);
  Click(Box::cb8);
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(sounds_.played.size(), 1u);
}

TEST_F(OptionBoxesTest, TheWatcherOptionIsIgnoredWhileTheProgramChangesTheBoxes) {
  StartUp();
  // While OptionsUpdating is set, a click still toggles the box, but nothing is handed to the
  // engine and no sound plays.
  panel_.OptionsUpdating = true;
  Click(Box::cb9);
  EXPECT_TRUE(panel_.Checked(Box::cb9));
  EXPECT_FALSE(scan().options.UseVelnor) << "not handed over";
  EXPECT_TRUE(sounds_.played.empty());
  panel_.OptionsUpdating = false;
  // The first click unchecks the box and the second checks it again, now handed over, so UseVelnor
  // ends true.
  Click(Box::cb9);
  Click(Box::cb9);
  EXPECT_TRUE(scan().options.UseVelnor);
  EXPECT_FALSE(panel_.OptionsUpdating);
}

}  // namespace
