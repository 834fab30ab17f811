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
  return result;
}

void WriteResultLog(const LogLineWriter& write, const RunResult& result) {
  const std::string action = result.stretch ? "Stretching" : "Analyze";
  write(action, "Stopped", "As need");
  write(action, "FilesCount", std::to_string(result.AllFilesCount));
  write(action, result.stretch ? "Saved Disk Space" : "Supposed Save Disk Space", std::to_string(result.SavedSpace));
}

}  // namespace compressor
