#pragma once
#include <cstdint>
#include <string>

namespace compressor {

// The texts of the statistics lines 3 to 9 as the status panel shows them.
std::string AllFilesCountLine(int64_t count);
std::string CompressedFilesCountLine(int64_t count);
std::string AllFilesSizeLine(int64_t bytes);
std::string FilesSizeOnDiskLine(int64_t bytes);
// Compressed sizes that could not be measured (they need privilege) make the real size, and the
// space already saved, "Unknown": never a figure that counts them as nothing.
std::string RealFilesSizeOnDiskLine(int64_t bytes, bool known = true);
std::string AlreadySavedSpaceLine(int64_t files_size_on_disk, int64_t real_files_size_on_disk, bool known = true);
// A stretch counts what it saved, "Unknown" when a compression it made could not be measured; an
// analysis what it would save, which is unknown without a trial when it comes to less than a
// mebibyte.
std::string SavedSpaceLine(int64_t saved_space, bool stretch_mode, bool try_file, bool saving_known = true);
// The one-line reason the figures above read "Unknown".
inline constexpr const char* kExactFiguresNotice =
    "Compressed sizes could not be measured: exact figures need administrator rights (run as root, e.g. with sudo)";

}  // namespace compressor
