#include <filesystem>

#include "shell_command.h"
#include "tree_removal.h"

namespace testing_support {

// remove_all gives up on paths longer than PATH_MAX (the deep-folder tests make them); rm walks
// relative to each folder.
void RemoveTree(const std::string& path) {
  std::error_code failed;
  std::filesystem::remove_all(path, failed);
  if (failed) Shell("rm -rf --one-file-system '" + path + "'");
}

}  // namespace testing_support
