/*
 * Checks IsSpecialFolder against a fixed array of four special paths. The cases show that a match
 * ignores case and needs only a prefix, with no path boundary after it, so /etc.old/ matches /etc.
 * A path appearing later in the folder does not match. An entry with a trailing slash, such as
 * /tmp/, rejects /tmpfoo/. Empty entries match nothing.
 */
#include "engine/special_folder_match.h"

#include <gtest/gtest.h>

namespace {

TEST(SpecialFolderMatchTest, PrefixWithoutBoundaries) {
  const std::array<std::string_view, 4> special{"/data/Windows", "/etc", "", "/tmp/"};
  struct Case {
    const char* folder;
    bool special;
  } cases[] = {
      {"/data/WINDOWS/", true},       {"/data/windows.old/", true},  {"/data/win/", false},
      {"/ETC/x/", true},              {"/etc.old/", true},           {"/home/me/etc/", false},
      {"/home/tmp/", false},          {"/var/tmp/", false},          {"/tmp/x/", true},
      {"/tmpfoo/", false},            {"/home/me/", false},          {"/x/data/windows/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::IsSpecialFolder(c.folder, special), c.special) << c.folder;
}

TEST(SpecialFolderMatchTest, EmptyFoldersNeverMatch) {
  EXPECT_FALSE(engine::IsSpecialFolder("/anything/", {"", "", "", ""}));
}

}  // namespace
