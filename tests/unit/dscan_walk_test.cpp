// Which folders and files the engine walks, from the tree's check marks and the folder rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"

namespace {

using engine::CheckTreeNode;
using testing_support::EngineHarness;
using testing_support::MakeDirs;
using testing_support::RelativeTo;
using testing_support::WriteFile;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr int kChecked = CheckTreeNode::kStateChecked;
constexpr int kPartly = CheckTreeNode::kStatePartlyChecked;
constexpr int kFolder = CheckTreeNode::kKindFolder;
constexpr int kFileKind = 3;

std::vector<std::string> WalkAndCollect(EngineHarness& h, const std::string& root,
                                        const platform::SpecialFolders& folders = {}) {
  h.Start(folders);
  EXPECT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  return RelativeTo(root, h.decider().SortedPaths());
}

TEST(DScanWalkTest, CheckedDriveWalksTheFoldersOfItsRootOnly) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  MakeDirs(root + "a/b");
  MakeDirs(root + ".hidden");
  WriteFile(root + "rootfile", "x");
  WriteFile(root + "a/x", "x");
  WriteFile(root + "a/.profile", "x");
  WriteFile(root + "a/b/y", "x");
  WriteFile(root + ".hidden/z", "x");
  EngineHarness h;
  auto& drive = h.tree().AddDrive(kChecked, root);
  drive.Add(kFolder, kChecked, root + "a/");
  drive.Add(kFileKind, kChecked, root + "rootfile");
  drive.Add(kFolder, kChecked, "*PleaseExpandMe*");
  EXPECT_THAT(WalkAndCollect(h, root), ElementsAre("a/b/y", "a/x"));
}

TEST(DScanWalkTest, PartlyCheckedDriveWalksOnlyItsCheckedSubtree) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  for (const char* folder : {"a/b/c", "a/d", "e"}) MakeDirs(root + folder);
  for (const char* file : {"a/top", "a/b/in-b", "a/b/c/in-c", "a/d/in-d", "e/in-e"}) WriteFile(root + file, "x");
  EngineHarness h;
  auto& drive = h.tree().AddDrive(kPartly, root);
  auto& a = drive.Add(kFolder, kPartly, root + "a/");
  a.Add(kFolder, kChecked, root + "a/b/");
  a.Add(kFolder, 1, root + "a/d/");
  drive.Add(kFolder, 1, root + "e/");
  EXPECT_THAT(WalkAndCollect(h, root), ElementsAre("a/b/c/in-c", "a/b/in-b"));
}

TEST(DScanWalkTest, UncheckedAndOtherKindsAreIgnored) {
  testing_support::TempDir dir;
  MakeDirs(dir.path() + "a");
  WriteFile(dir.path() + "a/f", "x");
  EngineHarness h;
  auto& drive = h.tree().AddDrive(kPartly, dir.path());
  drive.Add(kFolder, 1, dir.path() + "a/");
  drive.Add(7, kChecked, dir.path() + "a/");  // a kind the engine never takes
  EXPECT_THAT(WalkAndCollect(h, dir.path()), IsEmpty());
}

TEST(DScanWalkTest, ExcludedSpecialFoldersAreQueuedButNeverWalked) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  for (const char* folder : {"WINDOWS/sub", "windows.old", "other/sub"}) MakeDirs(root + folder);
  for (const char* file : {"WINDOWS/sub/w", "windows.old/o", "other/sub/keep", "other/tmp-not"}) {
    WriteFile(root + file, "x");
  }
  EngineHarness h;
  engine::Options options;
  options.ExcludeSystem = true;
  h.engine().SetOptions(options, engine::Engine::Rescan::kNo);
  auto& drive = h.tree().AddDrive(kChecked, root);
  for (const char* folder : {"WINDOWS/", "windows.old/", "other/"}) drive.Add(kFolder, kChecked, root + folder);
  platform::SpecialFolders folders;
  folders.windows_dir = root + "Windows";
  EXPECT_THAT(WalkAndCollect(h, root, folders), ElementsAre("other/sub/keep", "other/tmp-not"));
}

// The system folders are matched at the start of a path only: a project's own tmp/ and etc/ are
// walked like any other folder.
TEST(DScanWalkTest, FoldersMerelyNamedLikeSystemFoldersAreWalked) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  for (const char* folder : {"tmp", "etc", "src"}) {
    MakeDirs(root + "proj/" + folder);
    for (const char* file : {"a", "b", "c"}) WriteFile(root + "proj/" + folder + "/" + file, "x");
  }
  EngineHarness h;
  engine::Options options;
  options.ExcludeSystem = true;
  h.engine().SetOptions(options, engine::Engine::Rescan::kNo);
  h.tree().AddDrive(kChecked, root).Add(kFolder, kChecked, root + "proj/");
  EXPECT_EQ(WalkAndCollect(h, root, {"/usr", "/etc", "/boot", "/nonexistent-temp/"}).size(), 9U);
}

TEST(DScanWalkTest, BreadthFirstInListingOrder) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  MakeDirs(root + "top/one/deep");
  MakeDirs(root + "top/two");
  WriteFile(root + "top/one/deep/3", "x");
  WriteFile(root + "top/one/2", "x");
  WriteFile(root + "top/two/2", "x");
  WriteFile(root + "top/1", "x");
  EngineHarness h;
  h.tree().AddDrive(kChecked, root).Add(kFolder, kChecked, root + "top/");
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  const auto order = RelativeTo(root, h.decider().Paths());
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.front(), "top/1");
  EXPECT_EQ(order.back(), "top/one/deep/3");
}

// The folder named as the next one is the one the walk enters next, where the queue already
// holds it: never one a rule keeps the walk out of, nor a system folder, whose files are then
// not read ahead even if the option to pass over them is switched on meanwhile.
TEST(DScanWalkTest, TheNextFolderNamedIsTheOneWalkedNext) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  for (const char* folder : {"top/a/deep", "top/skip", "top/b", "top/WINDOWS"}) MakeDirs(root + folder);
  EngineHarness h;
  engine::ExcludeRules rules;
  std::string error;
  ASSERT_TRUE(rules.Add("skip", error)) << error;
  h.engine().SetExcludeRules(rules);
  engine::Options options;
  options.TryFile = true;  // only trials look ahead
  h.engine().SetOptions(options, engine::Engine::Rescan::kNo);
  h.tree().AddDrive(kChecked, root).Add(kFolder, kChecked, root + "top/");
  platform::SpecialFolders folders;
  folders.windows_dir = root + "top/WINDOWS";
  h.Start(folders);
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  std::vector<std::pair<std::string, std::string>> announced;
  for (const auto& [folder, next] : h.decider().FoldersAhead()) {
    announced.emplace_back(RelativeTo(root, {folder}).front(), next.empty() ? "" : RelativeTo(root, {next}).front());
  }
  // Listing order is the file system's: the walk's own order is what the names must follow.
  ASSERT_EQ(announced.size(), 5u);
  for (size_t i = 0; i + 1 < announced.size(); ++i) {
    const std::string& walked_next = announced[i + 1].first;
    // A folder's own subfolders join the queue only as its walk lists them.
    const bool known = !walked_next.starts_with(announced[i].first);
    const bool system = walked_next.starts_with("top/WINDOWS");
    EXPECT_EQ(announced[i].second, known && !system ? walked_next : "") << announced[i].first;
  }
  EXPECT_EQ(announced.back().second, "");
}

TEST(DScanWalkTest, OddNamesAndVanishingFoldersNeverBreakTheWalkOrTheLog) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  MakeDirs(root + "top/gone/inner");
  MakeDirs(root + "top/stays");
#ifdef _WIN32
  // Windows names hold no control characters; what stays to be shown there is the vanishing folder.
  const std::vector<std::string> names = {"space name", "semi;colon", "brace{x}"};
#else
  const std::vector<std::string> names = {"bad\xff\xfename", "tab\there", "line\nfeed", "cr\rx"};
#endif
  for (const auto& name : names) WriteFile(root + "top/stays/" + name, "x");
  WriteFile(root + "top/gone/inner/f", "x");
  EngineHarness h;
  h.tree().AddDrive(kChecked, root).Add(kFolder, kChecked, root + "top/");
  h.decider().SetHook([&](engine::DScan& scan, const std::string& path) {
    scan.WriteLog("Seen", path, "Test");
    std::error_code ignored;
    std::filesystem::remove_all(root + "top/gone", ignored);  // removed before its turn
  });
  WriteFile(root + "top/first", "x");
  const auto seen = WalkAndCollect(h, root);
  EXPECT_EQ(seen.size(), names.size() + 1);
  int seen_lines = 0;
  for (const std::string& event : h.Events()) {
    EXPECT_EQ(std::count(event.begin(), event.end(), '|'), 2) << event;
    seen_lines += event.rfind("Seen|", 0) == 0;
  }
  EXPECT_EQ(seen_lines, static_cast<int>(names.size()) + 1);
}

}  // namespace
