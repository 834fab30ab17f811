/*
 * Copies the end-of-run figures from an engine snapshot into a RunResult and writes a three-line
 * summary to the log.
 */
#include "compressor/run_result.h"

namespace compressor {

RunResult ResultOf(const engine::EngineSnapshot& snapshot, bool stretch) {
  RunResult result;
  result.stretch = stretch;
  result.AllFilesCount = snapshot.AllFilesCount;
  result.CompressedFilesCount = snapshot.CompressedFilesCount;
  result.AllFilesSize = snapshot.AllFilesSize;
  result.FilesSizeOnDisk = snapshot.FilesSizeOnDisk;
  result.RealFilesSizeOnDisk = snapshot.RealFilesSizeOnDisk;
  result.SavedSpace = snapshot.SavedSpace;
  result.TryFile = snapshot.options.TryFile;
  result.RefusedChanges = snapshot.RefusedChanges;
  // Unknown as soon as any compressed file was left unmeasured.
  result.RealSizeUnknown = snapshot.UnmeasuredCompressedFiles > 0;
  // Likewise unknown when any compression was left unmeasured.
  result.SavingUnknown = snapshot.UnmeasuredCompressions > 0;
  return result;
}

int64_t RunResult::UnchangedFiles() const {
  int64_t total = 0;
  // Sum of the refused-change counts over every entry.
  for (const int64_t count : RefusedChanges) total += count;
  return total;
}

// Logs the action ("Stretching" or "Analyze"), the file count and the saved space, labelled as
// actual for a stretch and as supposed for an analysis.
void WriteResultLog(const LogLineWriter& write, const RunResult& result) {
  const std::string action = result.stretch ? "Stretching" : "Analyze";
  write(action, "Stopped", "As need");
  write(action, "FilesCount", std::to_string(result.AllFilesCount));
  write(action, result.stretch ? "Saved Disk Space" : "Supposed Save Disk Space", std::to_string(result.SavedSpace));
}

}  // namespace compressor
