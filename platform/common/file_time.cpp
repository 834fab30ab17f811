/*
 * Converts Unix seconds and nanoseconds to 100 ns ticks; times before the FileTime epoch give an
 * empty FileTime.
 */
#include "platform/file_time.h"

namespace platform {

FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  const int64_t since_1601 = seconds + kUnixEpochSecondsSince1601;
  if (since_1601 < 0) return FileTime{};
  return FileTime::FromTicks(static_cast<uint64_t>(since_1601) * kTicksPerSecond + nanoseconds / 100);
}

}  // namespace platform
