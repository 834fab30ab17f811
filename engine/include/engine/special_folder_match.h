#pragma once
#include <array>
#include <string>
#include <string_view>

namespace engine {

// A folder is special when it begins with one of the special folders (tested in order, empty ones
// skipped), upper-cased on both sides. Where every path begins with its drive, an occurrence could
// only ever be at the start; anywhere else it would also skip /home/me/proj/tmp/. Path boundaries
// are not tested: /usr also matches /usr.old/, as C:\WINDOWS matched C:\WINDOWS.OLD.
bool IsSpecialFolder(std::string_view folder, const std::array<std::string_view, 4>& special_folders);

}  // namespace engine
