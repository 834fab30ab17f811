// Whether a rewrite may start: a second copy of the file plus a margin must fit in the free space.
#include "platform/rewrite_room.h"

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGiB = uint64_t{1} << 30;

TEST(RewriteRoomTest, MarginIsOnePercentAtLeast64MiBAndAtMostAnEighth) {
  struct Case {
    uint64_t drive;
    uint64_t margin;
  } cases[] = {
      {300 * kMiB, 300 * kMiB / 8}, {512 * kMiB, 64 * kMiB}, {kGiB, 64 * kMiB},
      {6400 * kMiB, 64 * kMiB},     {100 * kGiB, kGiB},      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::RewriteMargin(c.drive), c.margin) << c.drive;
}

TEST(RewriteRoomTest, TheCopyAndTheMarginMustBothFit) {
  const uint64_t drive = 100 * kGiB;  // margin 1 GiB
  struct Case {
    uint64_t free;
    uint64_t file;
    bool room;
  } cases[] = {
      {kGiB + 10 * kMiB, 10 * kMiB, true}, {kGiB + 10 * kMiB - 1, 10 * kMiB, false},
      {kGiB, 0, true},                     {kGiB - 1, 0, false},
      {UINT64_MAX, UINT64_MAX - 1, false},  // the sum wraps: never room
  };
  for (const Case& c : cases) EXPECT_EQ(platform::HasRoomForRewrite(c.free, drive, c.file), c.room) << c.free << " " << c.file;
}

}  // namespace
