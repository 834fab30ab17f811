#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/engine.h"
#include "platform/change_outcome.h"

namespace compressor {

// What a pass leaves when it has completed or been stopped: the figures every front reports.
struct RunResult {
  bool stretch = false;  // a stretch pass, else an analysis
  int64_t AllFilesCount = 0;
  int64_t CompressedFilesCount = 0;
  int64_t AllFilesSize = 0;
  int64_t FilesSizeOnDisk = 0;
  int64_t RealFilesSizeOnDisk = 0;
  int64_t SavedSpace = 0;  // bytes saved, or supposed to be saved by an analysis
  bool TryFile = false;    // an analysis that tried files knows its supposed saving
  // Changes the file system refused, by cause (platform::RefusalCauseIndex).
  std::array<int64_t, platform::kRefusalCauseCount> RefusedChanges{};
  bool RealSizeUnknown = false;  // a compressed size met could not be measured
  bool SavingUnknown = false;    // a compression made could not be measured
  int64_t UnchangedFiles() const;
  bool SomeSizeUnknown() const { return RealSizeUnknown || SavingUnknown; }
  friend bool operator==(const RunResult&, const RunResult&) = default;
};

RunResult ResultOf(const engine::EngineSnapshot& snapshot, bool stretch);

using LogLineWriter =
    std::function<void(const std::string& action, const std::string& object, const std::string& reason)>;

// The three log lines that close a run: "Analyze" or "Stretching" with "Stopped", the files
// count and the (supposed) saving in bytes.
void WriteResultLog(const LogLineWriter& write, const RunResult& result);

}  // namespace compressor
