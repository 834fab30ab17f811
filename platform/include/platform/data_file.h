#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Whole-file access for the programs' own data files: reads are bounded and never follow a link;
// a replacement is atomic, so a crash or a kill leaves the old file or the new one, never a cut one.

enum class FileRead {
  kRead,
  kMissing,     // no such file
  kUnreadable,  // it exists but cannot be read: a link, not a regular file, no access, an I/O error
};

// Reads at most `max_bytes` bytes into `contents` (a longer file yields its first `max_bytes`).
// Opened as ProgramFolder opens files: the folder path must hold no link, the file is regular.
FileRead ReadWholeFile(const std::string& path, size_t max_bytes, std::string& contents);

// Writes `contents` to a temporary file in the same folder, syncs it, renames it over `path` and
// syncs the folder. On failure `path` is left as it was and false is returned. A replaced file
// keeps its permissions, a new one gets 0600.
bool ReplaceWholeFile(const std::string& path, std::string_view contents);

}  // namespace platform
