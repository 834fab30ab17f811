/*
 * Turns FileTime tick counts into timespec values counted from the Unix epoch, and rebuilds a
 * record's access and write times with their nanoseconds below the tick.
 */
#include "posix_times.h"

namespace platform {

struct timespec TimespecFromFileTime(FileTime time) {
  const uint64_t ticks = time.Ticks();
  struct timespec result {};
  result.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) -
                                      kUnixEpochSecondsSince1601);
  // Each leftover tick counts as 100 ns, so 7 ticks past the whole second give tv_nsec 700.
  result.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return result;
}

AccessAndWriteTimes TimesToRestore(const AttributeRecord& record) {
  AccessAndWriteTimes result{{TimespecFromFileTime(record.last_access), TimespecFromFileTime(record.last_write)}};
  // Only the part below one tick is added back, so a rest of 45 turns 700 into 745.
  result.times[0].tv_nsec += record.last_access_rest_ns % 100;
  result.times[1].tv_nsec += record.last_write_rest_ns % 100;
  return result;
}

}  // namespace platform
