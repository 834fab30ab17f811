// The figures quobran-cli prints at the end of a run.
#include "result_text.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMiB = 1048576;

TEST(FormatResultTextTest, TheStatisticsLinesOfTheWindowOnePerLine) {
  struct Case {
    const char* name;
    compressor::RunResult result;
    const char* text;
  };
  const Case cases[] = {
      {"nothing found", {}, "All Files Count: 0\nCompressed Files Count: 0\nAll Files Size: 0 Mebibytes\n"
                            "Files Size on Disc(s): 0 Mebibytes\nReal Files Size on Disc(s): 0 Mebibytes\n"
                            "Already Saved Space: 0 Mebibytes\nSupposed Save Space: Unknown\n"},
      {"a stretch", {true, 42, 3, 43 * kMiB + 5, 44 * kMiB, 30 * kMiB, 7 * kMiB - 1, false},
       "All Files Count: 42\nCompressed Files Count: 3\nAll Files Size: 43 Mebibytes\n"
       "Files Size on Disc(s): 44 Mebibytes\nReal Files Size on Disc(s): 30 Mebibytes\n"
       "Already Saved Space: 14 Mebibytes\nSaved Disk(s) Space: 6 Mebibytes\n"},
      {"a stretch that saved under a mebibyte", {true, 1, 0, 10, 4096, 4096, kMiB - 1, false},
       "All Files Count: 1\nCompressed Files Count: 0\nAll Files Size: 0 Mebibytes\n"
       "Files Size on Disc(s): 0 Mebibytes\nReal Files Size on Disc(s): 0 Mebibytes\n"
       "Already Saved Space: 0 Mebibytes\nSaved Disk(s) Space: Less than One Mebibyte\n"},
      {"a tried analysis, real size above the size on disk", {false, 2, 2, 0, 1 * kMiB, 3 * kMiB, -kMiB, true},
       "All Files Count: 2\nCompressed Files Count: 2\nAll Files Size: 0 Mebibytes\n"
       "Files Size on Disc(s): 1 Mebibytes\nReal Files Size on Disc(s): 3 Mebibytes\n"
       "Already Saved Space: -2 Mebibytes\nSupposed Save Space: Less than One Mebibyte\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::FormatResultText(c.result), c.text);
  }
}

}  // namespace
