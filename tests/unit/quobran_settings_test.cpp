// Section "Main" of Quobran.ini, the window rules and the hand-over of the options to the engine.
#include "compressor/quobran_settings.h"
#include "engine/extra_extensions.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "engine_harness.h"
#include "shared/settings_file.h"
#include "temp_dir.h"

namespace {

using compressor::Box;
using compressor::OptionsPanel;
using compressor::WindowRect;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The screen size given to LoadSettings; the margin cases below measure against it.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// Where the designed window stands before the settings are read.
constexpr WindowRect kDesigned{0, 0, 611, 548};

// Counts sounds, so a test can show that loading played none.
class CountingSounds final : public compressor::SoundPlayer {
 public:
  void Play(compressor::Sound) override { ++played; }
  int played = 0;
};

// Answers yes to every question and counts how many were asked.
class ScriptedQuestion final : public compressor::Question {
 public:
  bool AskYesNo(std::string_view) override {
    ++asked;
    return true;
  }
  int asked = 0;
};

// A panel whose saves go to Quobran.ini in a temporary folder, with the window at `window`.
class SettingsTest : public ::testing::Test {
 protected:
  // The panel gets the question, the sounds and callbacks for saving, pumping messages and giving
  // the watcher table. panel_ is declared last, so all these members exist before it is built.
  SettingsTest()
      : panel_({question_, sounds_, [this] { Save(); }, [this] { Pump(); }, [this] { return watcher_table_; }}) {}

  std::string Path() const { return dir_.path() + shared::kSettingsFileName; }
  void Save() {
    ++saves_;
    compressor::SaveSettings(panel_, Path(), window_);
  }
  void Pump() {
    ++pumps_;
    // The engine is handed to the panel only on the pump whose number equals engine_after_pumps_;
    // the default of -1 never matches, so pumping alone never brings an engine.
    if (pumps_ == engine_after_pumps_) panel_.SetEngine(&harness_.engine());
  }
  compressor::WindowPlacement Load(const WindowRect& current = kDesigned) {
    return compressor::LoadSettings(panel_, Path(), current, kScreenWidth, kScreenHeight);
  }

  TempDir dir_;
  CountingSounds sounds_;
  ScriptedQuestion question_;
  testing_support::EngineHarness harness_;
  // Read by the lambda each time it is called, so a test can set it after the panel is built.
  const shared::WatcherTable* watcher_table_ = nullptr;
  WindowRect window_ = kDesigned;
  int saves_ = 0;
  int pumps_ = 0;
  int engine_after_pumps_ = -1;
  OptionsPanel panel_;
};

// Read with the keys written below, cb1, cb2, cb4 and cb7 are ExcludeSystem, SmartFile,
// PreserveSystem and SaveWinPos, the four keys that are 1 by default.
TEST_F(SettingsTest, WithoutAFileTheDefaultsHoldAndStartUpWritesAllFifteenKeys) {
  const compressor::WindowPlacement placement = Load();
  EXPECT_FALSE(placement.restore) << "opens centred";
  for (const compressor::OptionBoxDesign& design : compressor::kOptionBoxes) {
    const bool expected = design.box == Box::cb1 || design.box == Box::cb2 || design.box == Box::cb4 ||
                          design.box == Box::cb7;
    EXPECT_EQ(panel_.Checked(design.box), expected) << compressor::SettingsKey(design);
  }
  EXPECT_EQ(sounds_.played, 0);
  EXPECT_EQ(question_.asked, 0);
  EXPECT_EQ(saves_, 0);

  // Start-up goes on: the engine exists, the options are handed over and saved.
  panel_.SetEngine(&harness_.engine());
  panel_.ApplyOptions();
  // Eleven option keys follow in box order, then the place taken from window_, here kDesigned: 15
  // keys in all.
  EXPECT_EQ(ReadFile(Path()),
            "[Main]\nExcludeSystem=1\nSmartFile=1\nTryFile=0\nPreserveSystem=1\nDecompWorthy=0\nDisSound=0\n"
            "SaveWinPos=1\nClearLog=0\nUseVelnor=0\nDefragment=0\nDefragmentAny=0\nWinX=0\nWinY=0\nWinW=611\n"
            "WinH=548\n");
}

TEST_F(SettingsTest, AWordReadsAsTheDefaultAndTwoAsTrue) {
  // Section and key names match without regard to case. "word" and the empty SaveWinPos fall back
  // to their defaults, so cb1 and cb7 stay checked; TryFile=2 and DisSound=-1 both read as
  // checked, so any nonzero number is true.
  WriteFile(Path(), "[main]\nexcludesystem=word\nSMARTFILE=0\nTryFile=2\nDisSound=-1\nSaveWinPos=\n");
  Load();
  EXPECT_TRUE(panel_.Checked(Box::cb1));
  EXPECT_FALSE(panel_.Checked(Box::cb2));
  EXPECT_TRUE(panel_.Checked(Box::cb3));
  EXPECT_TRUE(panel_.Checked(Box::cb6));
  EXPECT_TRUE(panel_.Checked(Box::cb7));
}

TEST_F(SettingsTest, LoadingUncheckedWarningOptionsAsksNothingPlaysNothingSavesNothing) {
  // The engine is set before loading, yet no question, sound or save may come from boxes changed
  // by the load, and LoadingSettings must be false again when the load ends.
  WriteFile(Path(), "[Main]\nExcludeSystem=0\nPreserveSystem=0\nUseVelnor=1\nDefragment=1\nDisSound=1\n");
  panel_.SetEngine(&harness_.engine());
  Load();
  EXPECT_FALSE(panel_.Checked(Box::cb1));
  EXPECT_FALSE(panel_.Checked(Box::cb4));
  EXPECT_TRUE(panel_.Checked(Box::cb9));
  EXPECT_EQ(question_.asked, 0);
  EXPECT_EQ(sounds_.played, 0);
  EXPECT_EQ(saves_, 0);
  EXPECT_FALSE(panel_.LoadingSettings);
}

TEST_F(SettingsTest, TheStoredPlaceIsUsedOnlyInsideTheScreenMargins) {
  struct Case {
    const char* stored;
    bool restore;
    WindowRect rect;
  };
  // A stored place is restored only when 0 < x < 1920-10 and 0 < y < 1080-10. So x=1909 and y=1069
  // pass, and 1910, 1070, 0 and -5 fail. A size below the minimum, or one that is not a number,
  // gives way to the current 611x548. SaveWinPos=0 or no keys at all means no restore.
  const Case cases[] = {
      {"WinX=100\nWinY=50\nWinW=800\nWinH=600", true, {100, 50, 800, 600}},
      {"WinX=0\nWinY=50", false, {}},  // 0 is on the screen, yet not restored
      {"WinX=1\nWinY=1", true, {1, 1, 611, 548}},
      {"WinX=1910\nWinY=50", false, {}},  // screen width - 10
      {"WinX=1909\nWinY=50", true, {1909, 50, 611, 548}},
      {"WinX=100\nWinY=1070", false, {}},
      {"WinX=100\nWinY=1069", true, {100, 1069, 611, 548}},
      {"WinX=-5\nWinY=50", false, {}},
      {"WinX=100\nWinY=0", false, {}},
      {"WinX=100\nWinY=50\nWinW=200\nWinH=100", true, {100, 50, 611, 548}},  // below the minimum size
      {"WinX=100\nWinY=50\nWinW=wide", true, {100, 50, 611, 548}},          // the current size stands in
      {"WinX=100\nWinY=50\nSaveWinPos=0", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    WriteFile(Path(), std::string("[Main]\n") + c.stored + "\n");
    const compressor::WindowPlacement placement = Load();
    EXPECT_EQ(placement.restore, c.restore) << c.stored;
    // When the place is not restored, its rectangle is left unchecked.
    if (c.restore) {
      EXPECT_EQ(placement.rect, c.rect) << c.stored;
    }
  }
}

TEST_F(SettingsTest, MissingPlaceKeysTakeTheCurrentFrame) {
  WriteFile(Path(), "[Main]\nWinY=70\n");
  // Only WinY is stored, so x, width and height come from the current frame: {30,40,700,650}
  // becomes {30,70,700,650}, which lies inside the margins and is restored.
  const compressor::WindowPlacement placement = Load({30, 40, 700, 650});
  EXPECT_TRUE(placement.restore);
  EXPECT_EQ(placement.rect, (WindowRect{30, 70, 700, 650}));
}

TEST_F(SettingsTest, ThePlaceIsWrittenEvenWhenItWillNotBeRestored) {
  WriteFile(Path(), "[Main]\nSaveWinPos=0\n");
  Load();
  window_ = {123, 45, 640, 560};
  // Even with SaveWinPos=0, WinX to WinH are written from the frame handed to SaveSettings.
  compressor::SaveSettings(panel_, Path(), window_);
  const shared::Profile profile = shared::ReadProfile(Path());
  EXPECT_EQ(profile.GetInt("Main", "SaveWinPos", -1), 0);
  EXPECT_EQ(profile.GetInt("Main", "WinX", -1), 123);
  EXPECT_EQ(profile.GetInt("Main", "WinH", -1), 560);
}

TEST_F(SettingsTest, SectionsAndKeysWeDoNotKnowSurviveOurSaves) {
  WriteFile(Path(), "[Informer]\nWinX=300\nWinY=400\n\n[Main]\nTryFile=1\nNewerOption=5\n");
  Load();
  panel_.SetEngine(&harness_.engine());
  panel_.ApplyOptions();
  window_.left = 9;
  compressor::SaveSettings(panel_, Path(), window_);
  const shared::Profile profile = shared::ReadProfile(Path());
  EXPECT_EQ(profile.GetInt("Informer", "WinX", -1), 300);
  EXPECT_EQ(profile.GetInt("Informer", "WinY", -1), 400);
  EXPECT_EQ(profile.GetInt("Main", "NewerOption", -1), 5);
  EXPECT_EQ(profile.GetInt("Main", "TryFile", -1), 1);
  EXPECT_EQ(profile.GetInt("Main", "WinX", -1), 9);
  // WinX is 9 in Main and 300 in Informer, so the same key name stays separate in each section
  // across a save.
  EXPECT_EQ(shared::ReadInformerPosition(Path(), {}).WinX, 300);
}

TEST_F(SettingsTest, NothingIsSavedWhileTheSettingsAreRead) {
  panel_.LoadingSettings = true;
  // While the settings are being read, SaveSettings refuses and returns false, and no file is
  // created.
  EXPECT_FALSE(compressor::SaveSettings(panel_, Path(), window_));
  EXPECT_NE(access(Path().c_str(), F_OK), 0);
}

TEST_F(SettingsTest, ApplyOptionsCopiesTheEightEngineOptionsAndTheWatcherTableAndEndsAPause) {
  const shared::WatcherTable table;
  watcher_table_ = &table;
  engine::Engine& engine = harness_.engine();
  panel_.SetEngine(&engine);
  panel_.LoadingSettings = true;  // set the boxes without their handlers
  for (const Box box : {Box::cb2, Box::cb4, Box::cb6, Box::cb7, Box::cb9, Box::cb11}) panel_.SetChecked(box, true);
  panel_.LoadingSettings = false;
  // The stale options set ExcludeSystem, and the expected value leaves it false because cb1 is
  // unchecked: ApplyOptions replaces every option, not just the checked ones.
  engine::Options stale;
  stale.ExcludeSystem = true;
  engine.SetOptions(stale, engine::Engine::Rescan::kNo);
  engine.SetPaused(true);
  panel_.ApplyOptions();
  // Of the six boxes checked, cb6 and cb7 (DisSound and SaveWinPos) are not engine options, so
  // only four flags are expected.
  engine::Options expected;
  expected.SmartFile = true;
  expected.PreserveSystem = true;
  expected.UseVelnor = true;
  expected.DefragmentAny = true;
  const engine::EngineSnapshot shot = engine.Snapshot();
  EXPECT_EQ(shot.options, expected);
  EXPECT_TRUE(shot.HasWatcherTable);
  EXPECT_FALSE(shot.Paused);
  EXPECT_EQ(saves_, 1);
}

TEST_F(SettingsTest, ApplyOptionsWaitsForTheEngineAThousandRoundsAtMost) {
  panel_.ApplyOptions();
  // With no engine, ApplyOptions pumps messages 1000 times and then gives up.
  EXPECT_EQ(pumps_, 1000);
  EXPECT_EQ(saves_, 0) << "without an engine nothing is copied or saved";

  pumps_ = 0;
  engine_after_pumps_ = 3;  // the engine object appears while the window's messages run
  harness_.engine().SetPaused(true);
  panel_.ApplyOptions();
  // Pumping stops on the third round, when the engine appears; the pause then ends and one save
  // follows.
  EXPECT_EQ(pumps_, 3);
  EXPECT_FALSE(harness_.Snapshot().Paused);
  EXPECT_EQ(saves_, 1);
}

// The command line reads the same keys and defaults as the window's boxes.
TEST_F(SettingsTest, EngineOptionsReadWithoutTheBoxesMatchWhatTheBoxesShow) {
  struct Case {
    const char* file;  // null: no settings file
  };
  // These cases cover no file, plain values, "x" falling back to its default, 7 reading as true,
  // and a TryFile under another section being ignored.
  for (const Case c : {Case{nullptr}, Case{"[Main]\nExcludeSystem=0\nTryFile=1\nDefragment=1\n"},
                       Case{"[Main]\nSmartFile=x\nUseVelnor=7\n[Other]\nTryFile=1\n"}}) {
    SCOPED_TRACE(c.file == nullptr ? "no file" : c.file);
    // Removes the previous case's file, so the no-file case finds nothing.
    unlink(Path().c_str());
    if (c.file != nullptr) WriteFile(Path(), c.file);
    Load();
    EXPECT_EQ(compressor::ReadEngineOptions(Path()), panel_.EngineOptions());
  }
  EXPECT_EQ(compressor::ReadEngineOptions(dir_.path() + "missing.ini"), engine::DefaultOptions());
  EXPECT_TRUE(engine::DefaultOptions().ExcludeSystem);
  EXPECT_TRUE(engine::DefaultOptions().PreserveSystem);
  EXPECT_FALSE(engine::DefaultOptions().TryFile);
}

// An empty key is a user's choice of no extras; only a missing one gives the defaults.
TEST_F(SettingsTest, ExtraExtensionsComeFromTheirSectionOrTheDefaults) {
  const std::vector<std::string> defaults = engine::ParseExtensionList(engine::kDefaultExtraExtensions);
  struct Case {
    const char* file;
    std::vector<std::string> expected;
  };
  // A missing section or key gives the defaults, and so does the key in a section other than
  // SmartFile. Entries split on commas and semicolons, spaces are dropped, letters are lowered and
  // a dot is added: "XZ, .mkv;img" gives .xz, .mkv and .img. An empty value gives an empty list.
  const Case cases[] = {
      {"[Main]\nSmartFile=1\n", defaults},
      {"[SmartFile]\nExtraExtensions=XZ, .mkv;img\n", {".xz", ".mkv", ".img"}},
      {"[smartfile]\nextraextensions=\n", {}},
      {"[Main]\nExtraExtensions=txt\n", defaults},
  };
  for (const Case& c : cases) {
    WriteFile(Path(), c.file);
    EXPECT_EQ(compressor::ReadExtraExtensions(Path()), c.expected) << c.file;
  }
  EXPECT_EQ(compressor::ReadExtraExtensions(dir_.path() + "missing.ini"), defaults);
}

// A bad algorithm or level falls back alone, with a warning, and the rest of the settings stand.
TEST_F(SettingsTest, CompressionChoiceFallsBackPieceByPieceWithAWarning) {
  using platform::CompressionAlgorithm;
  struct Case {
    const char* main_keys;
    CompressionAlgorithm algorithm;
    int level;
    const char* warning_part;  // "": none
  };
  // An unknown algorithm falls back to zstd, and its level falls back to 0 with it. A level out of
  // range for zlib, or any level for lzo, falls back to 0 while the algorithm stands; "LZO"
  // matches without regard to case.
  const Case cases[] = {
      {"", CompressionAlgorithm::kZstd, 0, ""},
      {"Algorithm=zlib\nLevel=9\n", CompressionAlgorithm::kZlib, 9, ""},
      {"Algorithm=LZO\nLevel=\n", CompressionAlgorithm::kLzo, 0, ""},
      {"Level=7\n", CompressionAlgorithm::kZstd, 7, ""},
      {"Algorithm=brotli\nLevel=3\n", CompressionAlgorithm::kZstd, 0, "\"brotli\""},
      {"Algorithm=zlib\nLevel=12\n", CompressionAlgorithm::kZlib, 0, "using the default level"},
      {"Algorithm=lzo\nLevel=1\n", CompressionAlgorithm::kLzo, 0, "no compression levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main_keys);
    WriteFile(Path(), std::string("[Main]\nTryFile=1\n") + c.main_keys);
    std::string warning;
    const platform::CompressionChoice choice = compressor::ReadCompressionChoice(Path(), warning);
    EXPECT_EQ(choice.algorithm, c.algorithm);
    EXPECT_EQ(choice.level, c.level);
    // The first character being zero marks a case that expects no warning. For those cases the
    // find below matches at position 0, so only this check decides them.
    EXPECT_EQ(warning.empty(), *c.warning_part == 0) << warning;
    EXPECT_NE(warning.find(c.warning_part), std::string::npos) << warning;
    // Every case keeps TryFile=1, showing that a bad compression key leaves the other settings
    // standing.
    EXPECT_TRUE(compressor::ReadEngineOptions(Path()).TryFile);
  }
}

// Each row stands for its own option, and its engine flag is the flag of the same name: two rows on
// one field would leave an option unreadable, a crossed flag would steer another rule.
TEST(EngineOptionTable, EachOptionHasOneRowOneKeyAndItsOwnFlag) {
  // Gives a member's byte offset within its object.
  const auto place = [](const auto& whole, const auto& member) {
    return reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&whole);
  };
  std::set<std::string> keys;
  std::set<std::string> flags;
  std::set<std::ptrdiff_t> fields;
  const engine::Options options;
  const engine::OptionFlags engine_flags;
  for (const engine::OptionRow& row : engine::kOptionRows) {
    SCOPED_TRACE(row.key);
    keys.insert(row.key);
    flags.insert(row.cli_flag);
    const std::ptrdiff_t field = place(options, options.*row.field);
    fields.insert(field);
    // Options holds plain bools and OptionFlags holds atomic<bool>s, so dividing each offset by
    // its element size gives the member's index. A row's flag must have the same index as its
    // field: a field at byte 3 needs its flag at byte 3*sizeof(atomic<bool>).
    EXPECT_EQ(place(engine_flags, engine_flags.*row.flag) / static_cast<std::ptrdiff_t>(sizeof(std::atomic<bool>)),
              field / static_cast<std::ptrdiff_t>(sizeof(bool)));
  }
  // Each set reaches kOptionCount only when that many distinct keys, flags and fields appear among
  // the rows.
  EXPECT_EQ(keys.size(), engine::kOptionCount);
  EXPECT_EQ(flags.size(), engine::kOptionCount);
  EXPECT_EQ(fields.size(), engine::kOptionCount);
  // Options being exactly kOptionCount bools leaves no room for a field that no row names.
  EXPECT_EQ(sizeof(engine::Options), engine::kOptionCount * sizeof(bool)) << "a field without a row";
}

}  // namespace
