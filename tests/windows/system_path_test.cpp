// Paths as the wide API is handed them: the \\?\ form takes "." and ".." literally, so they go
// first, as the system would take them out of a plain path.
#include <gtest/gtest.h>

#include "win32_text.h"

namespace {

TEST(SystemPathTest, DotComponentsGoBeforeTheLiteralForm) {
  const struct {
    const char* given;
    const wchar_t* expected;
  } cases[] = {
      {"C:/data/../x", L"\\\\?\\C:\\x"},
      {"C:\\data\\.\\x\\", L"\\\\?\\C:\\data\\x\\"},
      {"C:/a/b/../../..", L"\\\\?\\C:\\"},
      {"C:/a//b", L"\\\\?\\C:\\a\\b"},
      {"C:/name./a..b/...", L"\\\\?\\C:\\name.\\a..b\\..."},
      {"//server/share/a/../b", L"\\\\?\\UNC\\server\\share\\b"},
      {"//server/share/..", L"\\\\?\\UNC\\server\\share\\"},
      {"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\a\\..\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::win32::SystemPath(c.given), c.expected) << c.given;
}

}  // namespace
