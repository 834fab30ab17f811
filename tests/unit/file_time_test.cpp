/*
 * Checks conversions between Unix seconds-and-nanoseconds and 100-nanosecond ticks counted from
 * 1601, the split of a tick count into 32-bit halves, the system clock against the C library's
 * time, and the split of a 64-bit file size into two 32-bit halves.
 */
#include "platform/attribute_record.h"
#include "platform/clock.h"
#include "platform/file_time.h"
#include "platform/local_time.h"
#include "posix_times.h"

#include <gtest/gtest.h>

#include <ctime>
#include <tuple>

namespace {

TEST(FileTimeTest, ConvertsUnixTimesBothWays) {
  // 1970-01-01 is 11,644,473,600 s after 1601-01-01.
  EXPECT_EQ(platform::FileTimeFromUnix(0, 0).Ticks(), 116444736000000000ULL);
  const platform::FileTime t = platform::FileTimeFromUnix(1213538587, 123456789);
  // 123456789 ns truncates to 1234567 ticks of 100 ns, and each second adds 10,000,000 ticks.
  EXPECT_EQ(t.Ticks(), 116444736000000000ULL + 1213538587ULL * 10000000ULL + 1234567ULL);
  const timespec back = platform::TimespecFromFileTime(t);
  EXPECT_EQ(back.tv_sec, 1213538587);
  EXPECT_EQ(back.tv_nsec, 123456700);  // 100 ns resolution
  // One second before 1601 comes out as zero ticks instead of wrapping below it.
  EXPECT_EQ(platform::FileTimeFromUnix(-11644473601LL, 0).Ticks(), 0u);
}

TEST(FileTimeTest, HalvesKeepLowFirst) {
  const platform::FileTime t = platform::FileTime::FromTicks(0x0123456789ABCDEFULL);
  EXPECT_EQ(t.low, 0x89ABCDEFu);
  EXPECT_EQ(t.high, 0x01234567u);
}

// The system clock agrees with the C library's idea of now, in ticks since 1601 and as local time.
TEST(FileTimeTest, SystemClockReadsTheSystemTime) {
  const platform::SystemClock clock;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const platform::FileTime now = clock.SystemTimeAsFileTime();
    const platform::LocalDateTime local = clock.LocalNow();
    // Both readings must fall within the same second as before; otherwise the comparisons could be
    // off by one second. After three tries the test is skipped.
    if (std::time(nullptr) != before) continue;  // a second turned over in between
    EXPECT_EQ(now.Ticks() / platform::kTicksPerSecond,
              static_cast<uint64_t>(before + platform::kUnixEpochSecondsSince1601));
    const platform::LocalDateTime expected = platform::LocalDateTimeAt(before);
    EXPECT_EQ(std::tie(local.year, local.month, local.day, local.hour, local.minute, local.second),
              std::tie(expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second));
    return;
  }
  GTEST_SKIP() << "the second kept turning over";
}

TEST(AttributeRecordTest, SizeFromTwoHalves) {
  platform::AttributeRecord record;
  record.SetSize(5000000000LL);
  EXPECT_EQ(record.size_high, 1u);
  // 5,000,000,000 is 1 × 4,294,967,296 + 705,032,704.
  EXPECT_EQ(record.size_low, 705032704u);
  EXPECT_EQ(record.Size(), 5000000000LL);
}

}  // namespace
