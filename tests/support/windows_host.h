#pragma once
// What the Windows test runs stand on: real Windows, or Wine in the cross-build's test stage.
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

// Wine's version when the tests run under Wine, else empty.
std::string WineVersion();

// Empty when the volume holding `path` is NTFS and compresses files (real Windows), else why the
// tests that need one cannot run here.
std::string WhyNoCompressingNtfs(const std::string& path);

}  // namespace testing_support

// Skips the current test, saying why, unless `path` lies on a real NTFS volume that compresses.
#define REQUIRE_REAL_NTFS(path)                                                     \
  do {                                                                              \
    const std::string why = ::testing_support::WhyNoCompressingNtfs(path);          \
    if (!why.empty()) GTEST_SKIP() << why;                                          \
  } while (false)
