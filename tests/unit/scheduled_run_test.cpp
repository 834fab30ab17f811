// quobran-cli --scheduled: the folder list of section Schedule, the words around it, and when
// Velnor's data decides.
#include "scheduled_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Folders = std::vector<std::string>;

TEST(ScheduledFoldersTest, ReadsFolderKeysInTheOrderOfTheirNumbers) {
  struct Case {
    const char* name;
    const char* text;
    Folders expected;
  };
  // The cases show that section and key names ignore case, blanks are trimmed and quotes stripped.
  // Keys are sorted by number, and Folder01 counts as Folder1, so the first one wins. A key must
  // be Folder followed by digits only. The eleven-digit key is left out. Semicolon lines are
  // comments. Only the first Schedule section is read.
  const Case cases[] = {
      {"no file", "", {}},
      {"no section", "[Main]\nFolder1=/a\n", {}},
      {"empty section", "[Schedule]\n[Main]\n", {}},
      {"in order", "[Schedule]\nFolder1=/a\nFolder2=/b c\n", {"/a", "/b c"}},
      {"by number, not by text", "[Schedule]\nFolder10=/ten\nFolder2=/two\nFolder1=/one\n", {"/one", "/two", "/ten"}},
      {"gaps kept", "[schedule]\nfolder1=/a\nFOLDER7=/g\n", {"/a", "/g"}},
      {"blanks and quotes", "[ Schedule ]\r\n  Folder1 = \"/with blank \" \r\n", {"/with blank "}},
      {"first of equal numbers", "[Schedule]\nFolder1=/first\nfolder1=/second\nFolder01=/third\n", {"/first"}},
      {"empty values left out", "[Schedule]\nFolder1=\nFolder2=/b\n", {"/b"}},
      {"other keys left out",
       "[Schedule]\nFolder=/none\nFolderX=/x\nFolder1a=/y\nFolder-1=/z\nFolder12345678901=/long\n; Folder3=/c\nMyFolder4=/d\nFolder5=/e\n",
       {"/e"}},
      {"only its own section", "[Schedule]\nFolder1=/a\n[Main]\nFolder2=/b\n[Schedule]\nFolder3=/c\n", {"/a"}},
      {"controls kept as written", "[Schedule]\nFolder1=/a\x1b[2Jb\tc\n", {"/a\x1b[2Jb\tc"}},
  };
  for (const Case& c : cases) {
    // Profile::Parse turns the text into a profile. ScheduledFolders reads only its Schedule
    // section.
    EXPECT_EQ(cli::ScheduledFolders(shared::Profile::Parse(c.text)), c.expected) << c.name;
  }
}

TEST(ScheduledRunTest, TheWordsAroundScheduled) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    bool stretch;
  };
  // A leading command word picks between stretch and analyze. A folder anywhere on the line is
  // rejected.
  const Case cases[] = {
      {{"--scheduled"}, true, true},  // stretch unless told otherwise
      {{"stretch", "--scheduled", "--no-smart-file"}, true, true},
      {{"analyze", "--scheduled"}, true, false},  // what a scheduled stretch would save
      {{"--scheduled", "/a"}, false, false},
      {{"/a", "--scheduled"}, false, false},
  };
  for (const Case& c : cases) {
    cli::CommandLine parsed;
    std::string error;
    // words.back() labels each case in failure messages.
    EXPECT_EQ(cli::ParseCommandLine(c.words, engine::Options{}, parsed, error), c.ok) << c.words.back();
    if (!c.ok) {
      // Both orders of a folder and --scheduled give the same message.
      EXPECT_EQ(error, "--scheduled takes its folders from section Schedule of Quobran.ini, not from the command line");
      continue;
    }
    EXPECT_TRUE(parsed.scheduled);
    EXPECT_EQ(parsed.stretch, c.stretch);
  }
}

TEST(ScheduledRunTest, AnOptionsValueSpelledScheduledIsNoScheduledRun) {
  for (const char* option : {"--log", "--exclude"}) {
    cli::CommandLine parsed;
    std::string error;
    // Without a command word, /a is taken as the command and rejected. --scheduled never gets
    // parsed.
    const std::vector<std::string> words{"/a", option, "--scheduled"};
    EXPECT_FALSE(cli::ParseCommandLine(words, engine::Options{}, parsed, error)) << option;
    EXPECT_EQ(error, "unknown command /a (analyze, stretch or decompress)") << option;
    // With analyze first, --scheduled is taken as the value of the option before it. The run is
    // not scheduled, and /a stays the only folder.
    ASSERT_TRUE(cli::ParseCommandLine({"analyze", "/a", option, "--scheduled"}, engine::Options{}, parsed, error)) << error;
    EXPECT_FALSE(parsed.scheduled) << option;
    EXPECT_EQ(parsed.folders, std::vector<std::string>{"/a"}) << option;
  }
}

TEST(ScheduledRunTest, VelnorsDataDecidesWhenThereUnlessRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool settings_use_velnor;
    bool velnor_data;
    bool expected;
  };
  // A setting already on stays on without data. Data turns it on. --no-use-velnor wins over both,
  // and --use-velnor turns it on with no data.
  const Case cases[] = {
      {"data there", {"--scheduled"}, false, true, true},
      {"no data", {"--scheduled"}, false, false, false},
      {"settings say so, no data", {"--scheduled"}, true, false, true},
      {"refused on the line", {"--scheduled", "--no-use-velnor"}, true, true, false},
      {"asked on the line", {"--scheduled", "--use-velnor"}, false, false, true},
  };
  for (const Case& c : cases) {
    engine::Options defaults;
    defaults.UseVelnor = c.settings_use_velnor;
    cli::CommandLine command;
    std::string error;
    ASSERT_TRUE(cli::ParseCommandLine(c.words, defaults, command, error)) << error;
    // The folder list from the schedule replaces the command's folders. The flag says whether the
    // data exists.
    cli::ApplyScheduledRun({{"/a", "/b"}, c.velnor_data}, command);
    EXPECT_EQ(command.options.UseVelnor, c.expected) << c.name;
    EXPECT_EQ(command.folders, (Folders{"/a", "/b"})) << c.name;
  }
}

}  // namespace
