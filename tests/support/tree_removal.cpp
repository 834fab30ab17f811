/*
 * Removes a folder tree with remove_all, ignoring any error.
 */
#include "tree_removal.h"

#include <filesystem>

namespace testing_support {

void RemoveTree(const std::string& path) {
  std::error_code failed;
  std::filesystem::remove_all(path, failed);
}

}  // namespace testing_support
