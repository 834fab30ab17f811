/*
 * Tells whether a folder lies under any of the four special folders by an ASCII case-insensitive
 * prefix match; empty slots never match.
 */
#include "engine/special_folder_match.h"

#include "shared/ascii_case.h"

namespace engine {

bool IsSpecialFolder(std::string_view folder, const std::array<std::string_view, 4>& special_folders) {
  const std::string upper = shared::AsciiUpper(folder);
  for (std::string_view special : special_folders) {
    if (!special.empty() && upper.starts_with(shared::AsciiUpper(special))) return true;
  }
  return false;
}

}  // namespace engine
