// quobran-cli's exclusions as a real process over a loop-mounted btrfs: what it walks, what it
// logs, and what a bad rule does.
#include <sched.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "engine_harness.h"
#include "cli_run.h"
#include "scratch_btrfs.h"
#include "temp_dir.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;
using testing_support::ReadFile;
using testing_support::CliRun;
using testing_support::WriteFile;

class CliExcludeTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SCRATCH_BTRFS();
    // The cli holds the abstract "Quobran" marker: a network namespace of our own keeps another
    // Quobran from making it end with 3.
    static const bool isolated = unshare(CLONE_NEWNET) == 0;
    ASSERT_TRUE(isolated);
    fs_ = std::make_unique<testing_support::ScratchBtrfs>(256);
    top_ = fs_->root() + "w/";
    for (const char* folder : {"keep/sub", "cache/inner", "proj/node_modules/pkg", "a b/node_modules2"}) {
      testing_support::MakeDirs(top_ + folder);
    }
    for (const char* file : {"keep/a", "keep/sub/b", "cache/c", "cache/inner/d", "proj/e", "proj/node_modules/pkg/f",
                             "a b/node_modules2/g"}) {
      WriteFile(top_ + file, std::string(10000, 'x'));
    }
  }

  CliRun Cli(const std::string& arguments) { return testing_support::RunCli(QUOBRAN_CLI, home_.path(), arguments); }

  std::vector<std::string> ExcludedEvents() {
    std::vector<std::string> excluded;
    for (const std::string& event : testing_support::ReadLogEvents(home_.path() + "Quobran.log")) {
      if (event.starts_with("Excluded|")) excluded.push_back(event);
    }
    return excluded;
  }

  std::unique_ptr<testing_support::ScratchBtrfs> fs_;
  testing_support::TempDir home_;
  std::string top_;
};

TEST_F(CliExcludeTest, StoredAndGivenRulesKeepTheWalkOutAndAreLogged) {
  const std::string settings = "[Main]\nTryFile=0\n\n[Exclude]\nRule1=\"node_modules\"\n";
  WriteFile(home_.path() + "Quobran.ini", settings);
  const CliRun run = Cli("analyze --no-exclude-system --exclude '" + top_ + "cache' '" + top_ + "'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // keep/a, keep/sub/b, proj/e and the look-alike a b/node_modules2/g.
  EXPECT_THAT(run.out, HasSubstr("All Files Count: 4\n"));
  EXPECT_THAT(ExcludedEvents(), UnorderedElementsAre("Excluded|" + top_ + "cache/|" + top_ + "cache/",
                                                     "Excluded|" + top_ + "proj/node_modules/|node_modules"));
  EXPECT_EQ(ReadFile(home_.path() + "Quobran.ini"), settings) << "a rule given for one run is not stored";

  // The stored rule alone, next time.
  const CliRun stored = Cli("analyze --no-exclude-system '" + top_ + "'");
  EXPECT_THAT(stored.out, HasSubstr("All Files Count: 6\n"));
}

TEST_F(CliExcludeTest, AFolderGivenByNameThatARuleTakesIsSaidToBeSkipped) {
  const CliRun run = Cli("analyze --no-exclude-system --exclude '*ache' '" + top_ + "cache/inner'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr(top_ + "cache/inner/ is excluded by the rule *ache and is skipped"));
  EXPECT_THAT(run.out, HasSubstr("All Files Count: 0\n"));
}

TEST_F(CliExcludeTest, BadRulesAreNamed) {
  // Given on the command line: nothing runs.
  const CliRun bad = Cli("analyze --exclude '" + top_ + "[x' '" + top_ + "'");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_THAT(bad.err, HasSubstr("--exclude " + top_ + "[x: an exclusion pattern with an unclosed '['"));
  const CliRun control = Cli("analyze --exclude \"$(printf 'a\\033]0;x')\" '" + top_ + "'");
  EXPECT_EQ(control.exit_code, 2);
  EXPECT_THAT(control.err, HasSubstr("an exclusion rule holding control characters"));
  EXPECT_THAT(control.err, Not(HasSubstr("\033"))) << "the rule is shown escaped, not obeyed";

  // Stored: the bad one is named and left out, the good ones and the options hold.
  const std::string settings = "[Main]\nTryFile=0\n[Exclude]\nRule1=/x/[oops\nRule2=cache\n";
  WriteFile(home_.path() + "Quobran.ini", settings);
  const CliRun run = Cli("analyze --no-exclude-system '" + top_ + "'");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("section Exclude, Rule1: an exclusion pattern with an unclosed '['; left out"));
  EXPECT_THAT(ExcludedEvents(), Contains("Excluded|" + top_ + "cache/|cache"));
  EXPECT_EQ(ReadFile(home_.path() + "Quobran.ini"), settings);
}

}  // namespace
