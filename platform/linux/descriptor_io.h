#pragma once
// The descriptor-level halves of the data-file functions, for the Linux code that holds open files.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Reads an open file from its current position to its end, at most `max_bytes`; false on a read
// error.
bool ReadAll(int fd, size_t max_bytes, std::string& contents);

// As ReplaceWholeFile, for the entry `name` of the open folder `folder_fd`; the new file gets
// `mode` exactly (a replaced file keeps its own that way), or 0644 less the umask when `mode` is
// negative.
bool ReplaceFileAt(int folder_fd, const std::string& name, std::string_view contents, int mode = -1);

// Writes all of `data` at `offset` of an open file and syncs it; false on any shortfall.
bool WriteAllAt(int fd, std::string_view data, size_t offset);

}  // namespace platform
