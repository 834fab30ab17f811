// The compact list of candidate paths gives back every path as it was added, in order.
#include "engine/path_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

TEST(PathListTest, GivesBackEveryPathInOrderWhateverItsFolder) {
  const std::vector<std::string> paths = {
      "/v/a/one", "/v/a/two", "/v/b/three", "/v/a/one",  // back to a folder met before
      "/v/a/back\\slash", "/v/a/",                        // a name of Linux may hold '\'
      "no folder", "/v/b/three",                          // the same path twice, as the rules allow
  };
  engine::PathList list;
  for (const std::string& path : paths) list.push_back(path);
  EXPECT_EQ(list.size(), paths.size());
  EXPECT_THAT(list, testing::ElementsAreArray(paths));
  EXPECT_EQ(list.at(2), "/v/b/three");
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_THAT(list, testing::IsEmpty());
  list.push_back("/w/x");
  EXPECT_THAT(list, testing::ElementsAre("/w/x"));
}

}  // namespace
