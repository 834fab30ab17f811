/*
 * Builds the plain-text result: the statistics lines from the shared compressor formatters, then a
 * count per cause of the files left unchanged.
 */
#include "result_text.h"

#include "compressor/statistics_lines.h"
#include "platform/change_outcome.h"

namespace cli {

std::string FormatResultText(const compressor::RunResult& result) {
  std::string text;
  // The formatters take "known" flags, so each Unknown flag of the result is negated.
  for (const std::string& line :
       {compressor::AllFilesCountLine(result.AllFilesCount),
        compressor::CompressedFilesCountLine(result.CompressedFilesCount),
        compressor::AllFilesSizeLine(result.AllFilesSize), compressor::FilesSizeOnDiskLine(result.FilesSizeOnDisk),
        compressor::RealFilesSizeOnDiskLine(result.RealFilesSizeOnDisk, !result.RealSizeUnknown),
        compressor::AlreadySavedSpaceLine(result.FilesSizeOnDisk, result.RealFilesSizeOnDisk, !result.RealSizeUnknown),
        compressor::SavedSpaceLine(result.SavedSpace, result.stretch, result.TryFile, !result.SavingUnknown)}) {
    text += line + "\n";
  }
  return text;
}

std::string FormatUnchangedSummary(const compressor::RunResult& result) {
  const int64_t total = result.UnchangedFiles();
  // Empty when nothing was left unchanged, so the caller prints nothing for it.
  if (total == 0) return "";
  std::string text = "Files left unchanged: " + std::to_string(total) + "\n";
  for (int cause = 0; cause < platform::kRefusalCauseCount; ++cause) {
    const int64_t count = result.RefusedChanges[static_cast<size_t>(cause)];
    if (count == 0) continue;
    // The cause at index i is named by the outcome of value i + 1.
    const auto outcome = static_cast<platform::ChangeOutcome>(cause + 1);
    text += "  " + std::string(platform::ChangeOutcomeText(outcome)) + ": " + std::to_string(count) + "\n";
  }
  return text;
}

}  // namespace cli
