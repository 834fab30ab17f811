// The exclusion rules as the walk meets them: over a partly checked tree, and between passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_harness.h"

namespace {

using engine::CheckTreeNode;
using testing_support::EngineHarness;
using testing_support::MakeDirs;
using testing_support::RelativeTo;
using testing_support::WriteFile;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

constexpr int kChecked = CheckTreeNode::kStateChecked;
constexpr int kPartly = CheckTreeNode::kStatePartlyChecked;
constexpr int kFolder = CheckTreeNode::kKindFolder;

// Adds each rule and fails the test with the rule and its error text when one is refused.
engine::ExcludeRules Rules(std::initializer_list<std::string> list) {
  engine::ExcludeRules rules;
  std::string error;
  for (const std::string& rule : list) EXPECT_TRUE(rules.Add(rule, error)) << rule << ": " << error;
  return rules;
}

// Keeps only the log lines that record an exclusion, in log order.
std::vector<std::string> ExcludedEvents(const EngineHarness& h) {
  std::vector<std::string> excluded;
  for (const std::string& event : h.Events()) {
    if (event.starts_with("Excluded|")) excluded.push_back(event);
  }
  return excluded;
}

TEST(DScanExcludeTest, RulesCutThePartlyCheckedTreeAndSayWhatMatched) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  for (const char* folder : {"a/b/c", "a/b/skip-me/deep", "a/d", "e/g/h", "k"}) MakeDirs(root + folder);
  for (const char* file : {"a/b/in-b", "a/b/c/in-c", "a/b/skip-me/deep/x", "a/d/in-d", "e/g/in-g", "e/g/h/in-h", "k/in-k"}) {
    WriteFile(root + file, "x");
  }
  EngineHarness h;
  auto& drive = h.tree().AddDrive(kPartly, root);
  auto& a = drive.Add(kFolder, kPartly, root + "a/");
  // Only b is checked under the partly checked a; d carries state 1 and is not walked.
  a.Add(kFolder, kChecked, root + "a/b/");
  a.Add(kFolder, 1, root + "a/d/");
  // Checked below a folder that a rule excludes: the rule wins.
  drive.Add(kFolder, kPartly, root + "e/").Add(kFolder, kChecked, root + "e/g/");
  drive.Add(kFolder, kChecked, root + "k/");
  // The rules are two absolute paths and one wildcard pattern matched against folder names.
  h.engine().SetExcludeRules(Rules({root + "a/b/c", "skip-*", root + "e"}));
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  // in-c, the skip-me files and g's files are all excluded, and d is unchecked, leaving two files.
  EXPECT_THAT(RelativeTo(root, h.decider().SortedPaths()), ElementsAre("a/b/in-b", "k/in-k"));
  // Each exclusion logs the folder and what matched it: absolute rules show as folder paths with a
  // trailing slash, and g is reported against its excluded ancestor e.
  EXPECT_THAT(ExcludedEvents(h), UnorderedElementsAre("Excluded|" + root + "a/b/c/|" + root + "a/b/c/",
                                                      "Excluded|" + root + "a/b/skip-me/|skip-*",
                                                      "Excluded|" + root + "e/g/|" + root + "e/"));
}

TEST(DScanExcludeTest, NewRulesTakeEffectInTheNextPassAndAreLoggedOnceEachPass) {
  testing_support::TempDir dir;
  const std::string& root = dir.path();
  for (const char* folder : {"w/keep", "w/cache/inner"}) MakeDirs(root + folder);
  for (const char* file : {"w/keep/a", "w/cache/b", "w/cache/inner/c"}) WriteFile(root + file, "x");
  EngineHarness h;
  h.tree().AddDrive(kChecked, root).Add(kFolder, kChecked, root + "w/");
  h.Start();
  ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  // All three files are seen before any rule exists.
  EXPECT_EQ(h.decider().Count(), 3U);

  // Rules set between passes take effect only from the next pass.
  h.engine().SetExcludeRules(Rules({"cache"}));
  for (int pass = 0; pass < 2; ++pass) {
    h.engine().Refresh();
    ASSERT_TRUE(h.PumpUntil([&] { return h.Snapshot().AnalyzeComplete; }));
  }
  // Each later pass sees only w/keep/a, so two passes add two files.
  EXPECT_EQ(h.decider().Count(), 3U + 2U);
  const std::vector<std::string> paths = h.decider().Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), root + "w/keep/a"), 3);
  // The cache folder is logged once in each of the two later passes, and never in the first.
  EXPECT_THAT(ExcludedEvents(h), ElementsAre("Excluded|" + root + "w/cache/|cache", "Excluded|" + root + "w/cache/|cache"));
}

}  // namespace
