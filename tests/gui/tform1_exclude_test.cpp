// The tree's folder menu on Qt's offscreen platform, with a real engine over a real folder: a
// folder excluded from the menu is not walked in the next pass, and stays excluded after a restart.
#include <QFont>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "compressor_ui/tform1.h"
#include "engine/exclude_rules_file.h"
#include "engine_harness.h"
#include "fake_drive_table.h"
#include "shared/settings_file.h"
#include "temp_dir.h"

namespace {

using compressor::ui::TForm1;

// Drops every sound, since these tests only watch the tree, the log and the settings.
class SilentSounds final : public compressor::SoundPlayer {
 public:
  void Play(compressor::Sound) override {}
};

class TForm1ExcludeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three one-byte files, one in keep and two under cache, so a full pass counts 3. With cache
    // excluded, only keep/a remains and the count is 1.
    for (const char* folder : {"keep", "cache/inner"}) testing_support::MakeDirs(data_.path() + folder);
    for (const char* file : {"keep/a", "cache/b", "cache/inner/c"}) testing_support::WriteFile(data_.path() + file, "x");
    // The data lies in the temporary folder, which the system-folder option would skip whole.
    testing_support::WriteFile(home_.path() + shared::kSettingsFileName, "[Main]\nExcludeSystem=0\n");
    // The data folder is the only drive in the fake table, so the tree's row 0 is that folder.
    drives_.Add(data_.path(), "btrfs");
  }

  void Open() {
    // The old window is destroyed before the new one opens the same home folder, so the settings
    // and log are never held by two windows.
    form_.reset();
    form_ = std::make_unique<TForm1>(TForm1::Config{{home_.path(), home_.path()}, &drives_, &sounds_,
                                                    "QuobranExcludeTest." + std::to_string(::getpid()), ""});
    ASSERT_TRUE(form_->Running());
  }

  bool WaitFor(const std::function<bool()>& done) {
    // Waits up to 800 steps of 10 ms, about 8 s, while processing events. The final check lets a
    // success on the last step count.
    for (int i = 0; i < 800 && !done(); ++i) QTest::qWait(10);
    return done();
  }

  // The folder's row, its parent read as the view reads it when opened.
  QModelIndex FolderIndex(const std::string& name) {
    auto& model = form_->Tree().Model();
    const QModelIndex drive = model.index(0, 0);
    // The drive's children load lazily. Fetching them here reads them as the view does when the
    // row is expanded.
    if (model.canFetchMore(drive)) model.fetchMore(drive);
    for (int row = 0; row < model.rowCount(drive); ++row) {
      const QModelIndex child = model.index(row, 0, drive);
      // Node data holds full paths with a trailing slash, so the name passed in must end in "/".
      if (*model.NodeOf(child)->Data() == data_.path() + name) return child;
    }
    return {};
  }

  QAction* MenuAction(std::unique_ptr<QMenu>& menu, const QModelIndex& index) {
    menu = form_->Tree().FolderMenu(index);
    // Gives the menu's first action, or null when there is no menu or it is empty. The menu is
    // kept in the caller's pointer so the action stays alive.
    return menu && !menu->actions().empty() ? menu->actions().front() : nullptr;
  }

  int ExcludedLines(const std::string& folder) {
    const auto events = testing_support::ReadLogEvents(home_.path() + engine::kLogFileName);
    // One "Excluded|folder|folder" line appears in the log for each pass that skips the folder.
    return static_cast<int>(std::count(events.begin(), events.end(), "Excluded|" + folder + "|" + folder));
  }

  bool PassCounted(int64_t files) {
    return WaitFor([&] {
      const auto shot = form_->Panel().Engine()->Snapshot();
      // Idle with no rescan pending ensures the count belongs to a finished pass, not to one still
      // walking.
      return shot.Idle && !shot.RescanRequested && shot.AllFilesCount == files;
    });
  }

  testing_support::TempDir home_;
  testing_support::TempDir data_;
  testing_support::FakeDriveTable drives_;
  SilentSounds sounds_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(TForm1ExcludeTest, AFolderExcludedFromTheMenuIsSkippedAndStaysExcludedAfterARestart) {
  const std::string cache = data_.path() + "cache/";
  Open();
  ASSERT_TRUE(PassCounted(3));
  const QModelIndex index = FolderIndex("cache/");
  ASSERT_TRUE(index.isValid());
  EXPECT_FALSE(index.data(Qt::FontRole).value<QFont>().strikeOut());

  std::unique_ptr<QMenu> menu;
  QAction* never = MenuAction(menu, index);
  ASSERT_NE(never, nullptr);
  EXPECT_EQ(never->text(), QStringLiteral("Never touch this folder"));
  // The exclusion shows at once as a struck-out, coloured row, leaves keep untouched and is
  // written as Rule1. ExcludeSystem stays 0.
  never->trigger();
  EXPECT_TRUE(index.data(Qt::FontRole).value<QFont>().strikeOut());
  EXPECT_TRUE(index.data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(FolderIndex("keep/").data(Qt::FontRole).value<QFont>().strikeOut());
  ASSERT_TRUE(PassCounted(1)) << "only keep/a is walked";
  EXPECT_EQ(ExcludedLines(cache), 1);
  EXPECT_EQ(shared::ReadProfile(home_.path() + shared::kSettingsFileName).Get("Exclude", "Rule1"), cache);
  EXPECT_EQ(shared::ReadProfile(home_.path() + shared::kSettingsFileName).Get("Main", "ExcludeSystem"), "0");

  // A restart: the rule comes back from the settings before the first pass.
  menu.reset();
  Open();
  ASSERT_TRUE(PassCounted(1));
  // Two Excluded lines, one per pass made with the rule, show the rule was active in the first
  // pass after the restart.
  EXPECT_EQ(ExcludedLines(cache), 2);
  const QModelIndex again = FolderIndex("cache/");
  EXPECT_TRUE(again.data(Qt::FontRole).value<QFont>().strikeOut());
  QAction* touch = MenuAction(menu, again);
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(touch->text(), QStringLiteral("Touch this folder again"));
  EXPECT_TRUE(touch->isEnabled());
  touch->trigger();
  EXPECT_FALSE(again.data(Qt::FontRole).value<QFont>().strikeOut());
  ASSERT_TRUE(PassCounted(3));
  // After the folder is taken back in, the count returns to 3 and no new Excluded line is written.
  EXPECT_EQ(ExcludedLines(cache), 2);
  // The window is closed before the settings are read back, so the emptied rule list is the one
  // left on disk.
  form_.reset();
  std::vector<std::string> problems;
  EXPECT_TRUE(engine::ReadExcludeRules(home_.path() + shared::kSettingsFileName, problems).Empty());
}

TEST_F(TForm1ExcludeTest, AFolderUnderAnExcludedOneCannotBeTakenInAlone) {
  testing_support::WriteFile(home_.path() + shared::kSettingsFileName,
                             "[Main]\nExcludeSystem=0\n[Exclude]\nRule1=\"" + data_.path() + "cache\"\nRule2=/x/[bad\n");
  Open();
  ASSERT_TRUE(PassCounted(1));
  auto& model = form_->Tree().Model();
  const QModelIndex cache = FolderIndex("cache/");
  // inner is struck out because its parent is excluded. The offer to take it back is disabled,
  // since the rule belongs to cache.
  if (model.canFetchMore(cache)) model.fetchMore(cache);
  const QModelIndex inner = model.index(0, 0, cache);
  ASSERT_TRUE(inner.isValid());
  EXPECT_TRUE(inner.data(Qt::FontRole).value<QFont>().strikeOut());
  std::unique_ptr<QMenu> menu;
  QAction* touch = MenuAction(menu, inner);
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(touch->text(), QStringLiteral("Touch this folder again"));
  EXPECT_FALSE(touch->isEnabled());
  const auto events = testing_support::ReadLogEvents(home_.path() + engine::kLogFileName);
  EXPECT_NE(std::find(events.begin(), events.end(), "Exclude|Rule2: an exclusion pattern with an unclosed '['|Left out"),
            events.end());
}

}  // namespace
