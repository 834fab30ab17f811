// quobran-cli --by-folder: the engine's per-file figures summed by folder and drive, and listed.
#include "folder_figures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder_text.h"

namespace {

using cli::FigureTotals;
using cli::NamedFigures;

// A file of `on_disk` bytes taking `actual`, gaining `gain`.
engine::FileFigures File(const std::string& path, int64_t on_disk, int64_t actual, int64_t gain) {
  // on_disk fills both size fields that follow the path, which is why the expected totals show
  // equal pairs such as 1110, 1110.
  return {path, on_disk, on_disk, actual, gain};
}

std::vector<std::string> Paths(const std::vector<NamedFigures>& listed) {
  std::vector<std::string> paths;
  for (const NamedFigures& entry : listed) paths.push_back(entry.path);
  return paths;
}

TEST(FolderFiguresTest, EachFileCountsForItsFoldersDownToTheDepth) {
  struct Case {
    int depth;
    std::vector<NamedFigures> folders;
  };
  // /m/r/ holds x (100 on disk, 40 taken), a/y (10, 10, gains 5) and a/b/z (1000, 100).
  const Case cases[] = {
      {0, {{"/m/other/", {}}, {"/m/r/", {3, 1110, 1110, 150, 5}}}},
      {1, {{"/m/other/", {}}, {"/m/r/", {3, 1110, 1110, 150, 5}}, {"/m/r/a/", {2, 1010, 1010, 110, 5}}}},
      {2,
       {{"/m/other/", {}},
        {"/m/r/", {3, 1110, 1110, 150, 5}},
        {"/m/r/a/", {2, 1010, 1010, 110, 5}},
        {"/m/r/a/b/", {1, 1000, 1000, 100, 0}}}},
      {9,
       {{"/m/other/", {}},
        {"/m/r/", {3, 1110, 1110, 150, 5}},
        {"/m/r/a/", {2, 1010, 1010, 110, 5}},
        {"/m/r/a/b/", {1, 1000, 1000, 100, 0}}}},
  };
  // Worked: /m/r/ sums all three files: 3 files, 100+10+1000 = 1110 on disk, 40+10+100 = 150
  // taken, gain 5. /m/r/a/ leaves out x and gets 1010 and 110. A root with no files, such as
  // /m/other/, still gets an entry with zero figures.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // Depth 0 lists only the roots, and each level adds folders one step deeper. Depth 9 gives the
    // same as 2 because no folder is deeper.
    cli::FolderFigures figures({"/m/r/", "/m/other/"}, {"/", "/m/"}, c.depth);
    figures.FileCounted(File("/m/r/x", 100, 40, 0));
    figures.FileCounted(File("/m/r/a/y", 10, 10, 5));
    figures.FileCounted(File("/m/r/a/b/z", 1000, 100, 0));
    // /m/rx/w lies outside /m/r/, so it reaches no folder. It still counts for drive /m/, which
    // gets 4 files, 1110+7 = 1117, 150+7 = 157 and gain 5+7 = 12.
    figures.FileCounted(File("/m/rx/w", 7, 7, 7));  // a name that merely begins like a root
    EXPECT_EQ(figures.Folders(), c.folders);
    // Each file counts for its innermost drive only.
    EXPECT_EQ(figures.Drives(), (std::vector<NamedFigures>{{"/m/", {4, 1117, 1117, 157, 12}}}));
  }
}

TEST(FolderFiguresTest, NestedRootsCountAFileOnceForTheInnermost) {
  // /d/in/f lies under both roots but counts only for /d/in/, so /d/ holds just g.
  cli::FolderFigures figures({"/d/", "/d/in/"}, {"/"}, 0);
  figures.FileCounted(File("/d/in/f", 10, 10, 0));
  figures.FileCounted(File("/d/g", 20, 20, 0));
  EXPECT_EQ(figures.Folders(),
            (std::vector<NamedFigures>{{"/d/", {1, 20, 20, 20, 0}}, {"/d/in/", {1, 10, 10, 10, 0}}}));
}

TEST(FolderFiguresTest, ListingsPutTheMostFirstAndTiesInPathOrder) {
  // Saved is the third figure minus the fourth, and gain is the fifth. /b/ and /d/ tie at 80 saved
  // and fall back to path order. /a/ and /c/ tie at 50 gain and do the same.
  const std::vector<NamedFigures> folders = {
      {"/a/", {1, 0, 100, 100, 50}},  // saved 0, gain 50
      {"/b/", {1, 0, 100, 20, 0}},    // saved 80, gain 0
      {"/c/", {1, 0, 100, 60, 50}},   // saved 40, gain 50
      {"/d/", {1, 0, 100, 20, 90}},   // saved 80, gain 90
  };
  EXPECT_EQ(Paths(cli::MostAlreadySaved(folders)), (std::vector<std::string>{"/b/", "/d/", "/c/", "/a/"}));
  EXPECT_EQ(Paths(cli::MostToGain(folders)), (std::vector<std::string>{"/d/", "/a/", "/c/", "/b/"}));
}

TEST(HumanSizeTest, TheLargestUnitWithAWholePart) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // 1048575 bytes is just under one MiB, so it stays in KiB and only the printing rounds it to
  // 1024.0. PiB is the largest unit, so 5000 PiB stays there, and INT64_MIN, which is −2^63 =
  // −8192 × 2^50, prints as −8192.0 PiB.
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},  // rounded in print, not moved up a unit
      {1048576, "1.0 MiB"},
      {int64_t{20} << 30, "20.0 GiB"},
      {int64_t{3} << 50, "3.0 PiB"},
      {int64_t{5000} << 50, "5000.0 PiB"},
      {-4096, "-4.0 KiB"},
      {INT64_MIN, "-8192.0 PiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::HumanSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatFolderFiguresTextTest, TwoListingsOfEscapedNames) {
  // The second name holds an escape byte, which both listings print as the text \x1B. Columns:
  // saved 4096 − 1024 = 3072 gives 3.0 KiB, to gain is the fifth figure, and on disk shows the
  // fourth.
  const std::vector<NamedFigures> folders = {{"/r/a/", {1, 0, 4096, 1024, 0}}, {"/r/\x1b[2J/", {1, 0, 4096, 4096, 2048}}};
  EXPECT_EQ(cli::FormatFolderFiguresText(folders, false),
            "Folders by space already saved:\n"
            "       Saved      To gain      On disk  Folder\n"
            "     3.0 KiB          0 B      1.0 KiB  /r/a/\n"
            "         0 B      2.0 KiB      4.0 KiB  /r/\\x1B[2J/\n"
            "\n"
            "Folders by space to gain:\n"
            "       Saved      To gain      On disk  Folder\n"
            "         0 B      2.0 KiB      4.0 KiB  /r/\\x1B[2J/\n"
            "     3.0 KiB          0 B      1.0 KiB  /r/a/\n");
}

}  // namespace
