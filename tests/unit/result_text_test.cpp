// The figures quobran-cli prints at the end of a run.
#include "result_text.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "compressor/control_panel.h"

namespace {

// 2^20 bytes.
constexpr int64_t kMiB = 1048576;

TEST(FormatResultTextTest, TheStatisticsLinesOfTheWindowOnePerLine) {
  struct Case {
    const char* name;
    compressor::RunResult result;
    const char* text;
  };
  // Already-saved space is the size on disk less the real size, so 44-30 gives 14 and 1-3 gives
  // -2. The saving truncates: 7*kMiB-1 reads 6. Any saving under a mebibyte, even the negative
  // -kMiB, reads "Less than One Mebibyte". The empty analysis reads its supposed saving as
  // "Unknown".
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

// Sizes that could not be measured read "Unknown", never a figure that counts them as nothing.
TEST(FormatResultTextTest, UnmeasuredSizesReadUnknown) {
  struct Case {
    const char* name;
    bool stretch;
    bool real_unknown;
    bool saving_unknown;
    const char* real_line;
    const char* already_line;
    const char* saved_line;
  };
  const Case cases[] = {
      {"compressed files met unmeasured", false, true, false, "Real Files Size on Disc(s): Unknown",
       "Already Saved Space: Unknown", "Supposed Save Space: 2 Mebibytes"},
      {"a stretch whose compressions were unmeasured", true, false, true, "Real Files Size on Disc(s): 3 Mebibytes",
       "Already Saved Space: 1 Mebibytes", "Saved Disk(s) Space: Unknown"},
      {"both", true, true, true, "Real Files Size on Disc(s): Unknown", "Already Saved Space: Unknown",
       "Saved Disk(s) Space: Unknown"},
      {"all measured", true, false, false, "Real Files Size on Disc(s): 3 Mebibytes",
       "Already Saved Space: 1 Mebibytes", "Saved Disk(s) Space: 2 Mebibytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compressor::RunResult result;
    result.stretch = c.stretch;
    // The fixed sizes make the known figures 3 MiB real, 4-3 = 1 MiB already saved and 2 MiB
    // saved.
    result.FilesSizeOnDisk = 4 * kMiB;
    result.RealFilesSizeOnDisk = 3 * kMiB;
    result.SavedSpace = 2 * kMiB;
    // RealSizeUnknown turns both the real-size line and the already-saved line, which is derived
    // from it, to Unknown; SavingUnknown turns only the saving line to Unknown.
    result.RealSizeUnknown = c.real_unknown;
    result.SavingUnknown = c.saving_unknown;
    const std::string text = cli::FormatResultText(result);
    // Searching with the newline appended makes the figure end the line, so "2 Mebibytes" cannot
    // match inside a longer figure.
    EXPECT_NE(text.find(std::string(c.real_line) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(c.already_line) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(c.saved_line) + "\n"), std::string::npos) << text;
  }
}

TEST(FormatUnchangedSummaryTest, CountsByCauseInTheOrderOfTheCausesAndNothingWhenAllZero) {
  using platform::ChangeOutcome;
  struct Case {
    const char* name;
    std::vector<std::pair<ChangeOutcome, int64_t>> refused;
    const char* text;
  };
  // The header sums every count, 1+2+...+8 = 36. The causes print in a fixed order whatever order
  // they were set in, with kOther last as "Refused by the file system". All zero gives an empty
  // string.
  const Case cases[] = {
      {"none", {}, ""},
      {"one cause", {{ChangeOutcome::kNotWritable, 3}}, "Files left unchanged: 3\n  Read-only or no permission: 3\n"},
      {"every cause, listed in a fixed order",
       {{ChangeOutcome::kOther, 1}, {ChangeOutcome::kNoRoom, 2}, {ChangeOutcome::kNotWritable, 3},
        {ChangeOutcome::kOpenElsewhere, 4}, {ChangeOutcome::kShared, 5}, {ChangeOutcome::kNoCopyOnWrite, 6},
        {ChangeOutcome::kStillCompressed, 7}, {ChangeOutcome::kNotSupported, 8}},
       "Files left unchanged: 36\n  No room for a second copy: 2\n  Read-only or no permission: 3\n"
       "  Open in another program: 4\n  Shared with a snapshot or reflink: 5\n  No copy-on-write file: 6\n"
       "  Compressed again by the file system: 7\n  Not supported by the file system: 8\n"
       "  Refused by the file system: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    compressor::RunResult result;
    result.stretch = true;
    for (const auto& [outcome, count] : c.refused) {
      result.RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(outcome))] = count;
    }
    EXPECT_EQ(cli::FormatUnchangedSummary(result), c.text);
    // The window's balloon line is empty exactly when the command line's summary is empty.
    EXPECT_EQ(compressor::UnchangedBalloonLine(result).empty(), std::string(c.text).empty());
  }
}

}  // namespace
