#pragma once
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Makes folders named `component`, each inside the last, below the folder `base` until the path
// is at least `length` bytes long (beyond what one system call takes), and writes `files` (name,
// contents) into the deepest one, last used and written `age_days` ago. Returns the deepest
// folder's path, with a trailing '/'.
std::string MakeDeepFolder(const std::string& base, size_t length, const std::string& component,
                           const std::vector<std::pair<std::string, std::string>>& files, int age_days = 0);

}  // namespace testing_support
