/*
 * Formats the statistics lines, giving byte sizes through Mebibytes and "Unknown" where a figure
 * was not measured.
 */
#include "compressor/statistics_lines.h"

#include "compressor/mebibytes.h"

namespace compressor {

std::string AllFilesCountLine(int64_t count) { return "All Files Count: " + std::to_string(count); }

std::string CompressedFilesCountLine(int64_t count) { return "Compressed Files Count: " + std::to_string(count); }

std::string AllFilesSizeLine(int64_t bytes) { return "All Files Size: " + Mebibytes(bytes); }

std::string FilesSizeOnDiskLine(int64_t bytes) { return "Files Size on Disc(s): " + Mebibytes(bytes); }

namespace {
constexpr const char* kUnknown = "Unknown";
}

std::string RealFilesSizeOnDiskLine(int64_t bytes, bool known) {
  return "Real Files Size on Disc(s): " + (known ? Mebibytes(bytes) : std::string(kUnknown));
}

std::string AlreadySavedSpaceLine(int64_t files_size_on_disk, int64_t real_files_size_on_disk, bool known) {
  // The saving is size on disk minus real size: 300 MiB on disk and 200 MiB real give 100 MiB.
  return "Already Saved Space: " + (known ? Mebibytes(files_size_on_disk - real_files_size_on_disk) : std::string(kUnknown));
}

std::string SavedSpaceLine(int64_t saved_space, bool stretch_mode, bool try_file, bool saving_known) {
  // Integer division: 1048575 bytes gives 0 and so false, while 1048576 gives 1; negative values
  // are also false.
  const bool at_least_one = saved_space / 1048576 > 0;
  if (stretch_mode) {
    // In stretch mode an unmeasured saving is "Unknown" whatever the number.
    if (!saving_known) return std::string("Saved Disk(s) Space: ") + kUnknown;
    return "Saved Disk(s) Space: " + (at_least_one ? Mebibytes(saved_space) : std::string("Less than One Mebibyte"));
  }
  if (at_least_one) return "Supposed Save Space: " + Mebibytes(saved_space);
  // An analysis under one MiB is "Less than One Mebibyte" only when files were tried; otherwise
  // the figure is unknown.
  return try_file ? "Supposed Save Space: Less than One Mebibyte" : "Supposed Save Space: Unknown";
}

}  // namespace compressor
