// quobran-cli --json beside the text it replaces: both from one run result, the same figures.
#include "result_json.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "result_text.h"

namespace {

using nlohmann::json;

// 2^20 bytes.
constexpr int64_t kMiB = 1048576;

// Maps each line's label, the part before the first ": ", to the text after it; a repeated label
// keeps its last value.
std::map<std::string, std::string> TextLines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    lines[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return lines;
}

// A text figure stands for the byte count when it is its whole mebibytes, truncated toward zero.
void ExpectSameFigure(const std::string& text_value, const json& bytes) {
  SCOPED_TRACE(text_value + " against " + bytes.dump());
  if (text_value == "Unknown") {
    EXPECT_TRUE(bytes.is_null());
  } else if (text_value == "Less than One Mebibyte") {
    ASSERT_TRUE(bytes.is_number_integer());
    // The JSON keeps the exact byte count here, while the text only says it is under a mebibyte.
    EXPECT_LT(bytes.get<int64_t>(), kMiB);  // a loss too
  } else {
    ASSERT_TRUE(bytes.is_number_integer());
    // For example, 7*kMiB-1 saved bytes must read "6 Mebibytes".
    EXPECT_EQ(std::to_string(bytes.get<int64_t>() / kMiB) + " Mebibytes", text_value);
  }
}

TEST(FormatResultJsonTest, TheTotalsAreTheTextsFiguresInBytes) {
  struct Case {
    const char* name;
    compressor::RunResult result;
    const char* saved_key;
  };
  // RunResult is filled positionally: the pass, the file counts, the file size, the size on disk,
  // the real size on disk, the saving and a last flag. saved_key names the JSON field that the
  // text's saving line stands for, "saved" for a stretch and "supposed_saved" for an analysis.
  const Case cases[] = {
      {"nothing found", {}, "supposed_saved"},
      {"a stretch", {true, 42, 3, 43 * kMiB + 5, 44 * kMiB, 30 * kMiB, 7 * kMiB - 1, false}, "saved"},
      {"a stretch that saved under a mebibyte", {true, 1, 0, 10, 4096, 4096, kMiB - 1, false}, "saved"},
      {"an untried analysis under a mebibyte", {false, 1, 0, 10, 8192, 8192, 4096, false}, "supposed_saved"},
      {"an untried analysis above", {false, 9, 0, 5 * kMiB, 6 * kMiB, 6 * kMiB, 3 * kMiB, false}, "supposed_saved"},
      {"a tried analysis, real size above the size on disk", {false, 2, 2, 0, 1 * kMiB, 3 * kMiB, -kMiB, true},
       "supposed_saved"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The unknown flags are set after construction because they are not among the positional fields;
  // the text then reads "Unknown", so the JSON must hold null for those figures.
  compressor::RunResult unmeasured{true, 5, 2, 9 * kMiB, 10 * kMiB, 10 * kMiB, 0, false};
  unmeasured.RealSizeUnknown = true;
  unmeasured.SavingUnknown = true;
  all.push_back({"a plain user's stretch: sizes unknown", unmeasured, "saved"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // No interruption, no drives and no folders; only the totals are compared here.
    const json document = json::parse(cli::FormatResultJson(c.result, false, {}, {}));
    const json& totals = document.at("totals");
    EXPECT_EQ(totals.at("files"), c.result.AllFilesCount);
    EXPECT_EQ(totals.at("compressed_files"), c.result.CompressedFilesCount);
    const std::map<std::string, std::string> text = TextLines(cli::FormatResultText(c.result));
    EXPECT_EQ(text.at("All Files Count"), std::to_string(totals.at("files").get<int64_t>()));
    EXPECT_EQ(text.at("Compressed Files Count"), std::to_string(totals.at("compressed_files").get<int64_t>()));
    ExpectSameFigure(text.at("All Files Size"), totals.at("size"));
    ExpectSameFigure(text.at("Files Size on Disc(s)"), totals.at("size_on_disk"));
    ExpectSameFigure(text.at("Real Files Size on Disc(s)"), totals.at("real_size_on_disk"));
    ExpectSameFigure(text.at("Already Saved Space"), totals.at("already_saved"));
    // The text's label for the saving changes with the pass, so the line to compare is chosen by
    // stretch.
    ExpectSameFigure(text.at(c.result.stretch ? "Saved Disk(s) Space" : "Supposed Save Space"), totals.at(c.saved_key));
    EXPECT_EQ(totals.at("size"), c.result.AllFilesSize);
    EXPECT_EQ(document.at("pass"), c.result.stretch ? "stretch" : "analysis");
  }
}

TEST(FormatResultJsonTest, DrivesFoldersAndTheInterruptionAreListed) {
  // already_saved is derived as the size on disk less the real size: 10 MiB - 4 MiB = 6 MiB.
  const cli::FigureTotals some{2, 10 * kMiB, 10 * kMiB, 4 * kMiB, kMiB};
  const cli::FigureTotals none{};
  // A name need not be UTF-8; it is printed with a replacement rather than failing the run.
  const std::string odd_name = "/mnt/d/caf\xe9/";
  const json document = json::parse(cli::FormatResultJson({true, 2}, true, {{"/mnt/d/", some}},
                                                          {{"/mnt/d/a/", some}, {odd_name, none}}));
  EXPECT_EQ(document.at("interrupted"), true);
  ASSERT_EQ(document.at("drives").size(), 1u);
  const json& drive = document.at("drives")[0];
  EXPECT_EQ(drive.at("path"), "/mnt/d/");
  EXPECT_EQ(drive.at("files"), 2);
  EXPECT_EQ(drive.at("size_on_disk"), 10 * kMiB);
  EXPECT_EQ(drive.at("real_size_on_disk"), 4 * kMiB);
  EXPECT_EQ(drive.at("already_saved"), 6 * kMiB);
  EXPECT_EQ(drive.at("gain"), kMiB);
  ASSERT_EQ(document.at("folders").size(), 2u);
  EXPECT_EQ(document.at("folders")[0].at("path"), "/mnt/d/a/");
  // The lone byte 0xE9 is not valid UTF-8, so it is written as U+FFFD, the bytes EF BF BD, and the
  // rest of the name is kept.
  EXPECT_EQ(document.at("folders")[1].at("path"), "/mnt/d/caf\xef\xbf\xbd/");
  EXPECT_EQ(document.at("folders")[1].at("files"), 0);
  // With no refused changes, the cause object is present but empty.
  EXPECT_TRUE(document.at("unchanged_by_cause").empty());
}

TEST(FormatResultJsonTest, UnchangedFilesAreCountedByCauseAsTheTextSumsThem) {
  compressor::RunResult result{true, 4};
  // Counts are stored at the slot RefusalCauseIndex gives for each outcome; JSON lists only the
  // causes that have counts, and the text's total is their sum, 3+1=4.
  result.RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(platform::ChangeOutcome::kNotWritable))] = 3;
  result.RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(platform::ChangeOutcome::kShared))] = 1;
  const json causes = json::parse(cli::FormatResultJson(result, false, {}, {})).at("unchanged_by_cause");
  EXPECT_EQ(causes, json::parse(R"({"not_writable": 3, "shared": 1})"));
  EXPECT_NE(cli::FormatUnchangedSummary(result).find("Files left unchanged: 4"), std::string::npos);
}

}  // namespace
