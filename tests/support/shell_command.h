#pragma once
#include <string>

namespace testing_support {

// Runs a shell command; returns its exit status.
int Shell(const std::string& command);

}  // namespace testing_support
