#pragma once
#include <string>

namespace testing_support {

// Removes a folder with everything in it, also paths too long for one system call where the
// system has them; errors are ignored (a test's leftovers must not fail it).
void RemoveTree(const std::string& path);

}  // namespace testing_support
