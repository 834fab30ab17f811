#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "folder_figures.h"

namespace cli {

// Bytes in the largest binary unit that keeps a whole part: "512 B", "1.5 KiB", "20.0 GiB".
std::string HumanSize(int64_t bytes);

// Two listings of the folders, by the space already saved and by the space still to gain (or
// saved, after a stretch), with their sizes on disk.
std::string FormatFolderFiguresText(const std::vector<NamedFigures>& folders, bool stretch);

}  // namespace cli
