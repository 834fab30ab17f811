/*
 * Converts Unix seconds to a local calendar date and time through the system's current time zone.
 */
#include "platform/local_time.h"

#include "windows_api.h"

namespace platform {

LocalDateTime LocalDateTimeAt(int64_t unix_seconds) {
  const FileTime when = FileTimeFromUnix(unix_seconds, 0);
  const FILETIME utc{when.low, when.high};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utc, &universal) || !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    // If either conversion fails, the UTC reading stands in for local time.
    local = universal;
  }
  return LocalDateTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace platform
