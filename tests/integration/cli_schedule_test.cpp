// quobran-cli --scheduled as the timer starts it, a real process over a loop-mounted btrfs: the
// folders of section Schedule are stretched, no other; a listed name that is no folder is said,
// escaped, and the rest still run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.h"
#include "engine_harness.h"
#include "escaped_text_reader.h"
#include "sample_data.h"
#include "scratch_btrfs.h"
#include "shared/ascii_case.h"
#include "shared/escaped_text.h"
#include "temp_dir.h"
#include "watcher/save_monitor_data.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::CompressibleText;
using testing_support::WriteFile;

// exit_code stays -1 when the run did not end within the wait, which matches none of the expected
// codes.
struct CliRun {
  int exit_code = -1;
  std::string output;  // standard output and error
};

class ScheduledCliTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SCRATCH_BTRFS();
    // An empty answer means this process now has a network namespace of its own. Otherwise the
    // assertion shows why it does not.
    const std::string why = testing_support::IsolateMarkers();
    ASSERT_TRUE(why.empty()) << why;
    fs_ = std::make_unique<testing_support::ScratchBtrfs>(256, "noatime");
    root_ = fs_->root();
  }

  void WriteSettings(const std::string& text) { WriteFile(home_.path() + "Quobran.ini", text); }

  CliRun Cli(const std::vector<std::string>& arguments) {
    // argv is passed without a shell, so paths and arguments need no quoting.
    std::vector<std::string> argv{QUOBRAN_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string output = home_.path() + "output";
    testing_support::ChildProcess cli(argv, {"QUOBRAN_HOME=" + home_.path()}, output);
    CliRun run;
    run.exit_code = cli.WaitExit(120s).value_or(-1);
    run.output = testing_support::ReadFile(output);
    return run;
  }

  // The paths the log says were compressed.
  std::vector<std::string> Compressed() {
    std::vector<std::string> paths;
    for (const std::string& event : testing_support::ReadLogEvents(home_.path() + "Quobran.log")) {
      // This is a prefix test: rfind starting at 0 only matches at the very start.
      if (event.rfind("Compress|", 0) != 0) continue;
      // 9 is the length of "Compress|". The field ends at the last '|', so a path holding '|'
      // stays whole: "Compress|/a|b|Seldom used" gives "/a|b".
      const std::string field = event.substr(9, event.rfind('|') - 9);
      // A field that cannot be read back is kept with a marker, so it shows up in the failure
      // output instead of vanishing.
      paths.push_back(testing_support::ReadBackEscaped(field).value_or("unreadable: " + field));
    }
    return paths;
  }

  std::unique_ptr<testing_support::ScratchBtrfs> fs_;
  std::string root_;
  testing_support::TempDir home_;
};

TEST_F(ScheduledCliTest, StretchesTheListedFoldersOnlyAndNamesTheOnesThatAreNone) {
  for (const char* folder : {"listed/", "also listed/", "unlisted/"}) {
    testing_support::MakeDirs(root_ + folder);
    // The seed 1 gives each file 1 MiB of compressible text.
    WriteFile(root_ + folder + "text.txt", CompressibleText(1 << 20, 1));
  }
  WriteFile(root_ + "a file", "not a folder");
  // The folder does not exist. Its name is meant to show up in the output escaped.
  const std::string hostile = root_ + "gone\x1b[2J";  // would clear the terminal
  // The keys are written out of numeric order (1, 3, 2, 4), and with and without a trailing slash.
  // Both listed folders must still be stretched, while "a file" and the missing folder are only
  // named.
  WriteSettings("[Main]\nExcludeSystem=0\nSmartFile=0\nTryFile=1\n[Schedule]\nFolder1=" + root_ + "listed\nFolder3=" +
                root_ + "a file\nFolder2=" + hostile + "\nFolder4=" + root_ + "also listed/\n");

  const CliRun run = Cli({"--scheduled"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("quobran-cli: not a folder: " + root_ + "a file\n"));
  EXPECT_THAT(run.output, HasSubstr("quobran-cli: not a folder: " + shared::EscapedText(hostile) + "\n"));
  // No escape byte may appear anywhere in the output, not only in the line about the missing
  // folder.
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "a control character reached the terminal";
  EXPECT_THAT(Compressed(), testing::UnorderedElementsAre(root_ + "listed/text.txt", root_ + "also listed/text.txt"));
}

TEST_F(ScheduledCliTest, VelnorsDataDecidesWhenItIsThere) {
  const std::string top = root_ + "used/";
  testing_support::MakeDirs(top);
  // Both were just written: by their access times both are in use; only Velnor knows otherwise.
  WriteFile(top + "rarely.txt", CompressibleText(100000, 1));
  WriteFile(top + "unknown.txt", CompressibleText(100000, 2));
  WriteSettings("[Main]\nExcludeSystem=0\n[Schedule]\nFolder1=" + top + "\n");
  ASSERT_EQ(Cli({"--scheduled"}).exit_code, 0);
  // Judged by access time alone, both freshly written files count as in use, so nothing is
  // compressed.
  EXPECT_THAT(Compressed(), testing::IsEmpty());

  watcher::UseTable table;
  // The use table is keyed by the ASCII lower-cased path.
  const std::string rarely = shared::AsciiLower(top + "rarely.txt");
  table.RecordUse(3, rarely, 1000000);
  // Two recorded uses ten days apart.
  table.RecordUse(3, rarely, 1000000 + 10 * 86400);  // one use every ten days
  // The data is saved under the same home the cli is pointed at through QUOBRAN_HOME.
  ASSERT_EQ(watcher::SaveMonitorData(table, watcher::UseDataFilesIn(home_.path())), watcher::SaveResult::kSaved);
  EXPECT_EQ(Cli({"--scheduled", "--no-use-velnor"}).exit_code, 0);
  // With the use data switched off, the result is the same as before: nothing is compressed.
  EXPECT_THAT(Compressed(), testing::IsEmpty());
  ASSERT_EQ(Cli({"--scheduled"}).exit_code, 0);
  // The log keeps the earlier runs, but those added no Compress lines, so this single line comes
  // from the last run.
  EXPECT_THAT(Compressed(), testing::ElementsAre(top + "rarely.txt"));
}

TEST_F(ScheduledCliTest, NothingToStretchEndsWithTwo) {
  struct Case {
    const char* name;
    std::string settings;
    const char* says;
  };
  // Each case writes its own settings text over the last one before its run.
  const Case cases[] = {
      {"no settings file", "", "no folders to stretch on schedule: list them in section Schedule of "},
      {"no folder keys", "[Schedule]\nFolder=/\nDays=7\n", "no folders to stretch on schedule"},
      {"none is a folder", "[Schedule]\nFolder1=" + root_ + "missing\n", "none of the folders in section Schedule is a folder"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    const CliRun run = Cli({"--scheduled"});
    EXPECT_EQ(run.exit_code, 2) << c.name;
    EXPECT_THAT(run.output, HasSubstr(c.says)) << c.name;
  }
}

}  // namespace
