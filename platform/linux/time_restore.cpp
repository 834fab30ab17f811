/*
 * Compares the open file's size and write time, read through fstat, with the record, and writes
 * both saved times back with futimens only when they still match.
 */
#include "time_restore.h"

#include <sys/stat.h>

#include "posix_times.h"

namespace platform {

void RestoreTimesIfUnwritten(int fd, const AttributeRecord& record) {
  const AccessAndWriteTimes times = TimesToRestore(record);
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  if (st.st_size != record.Size() || st.st_mtim.tv_sec != times.times[1].tv_sec ||
      st.st_mtim.tv_nsec != times.times[1].tv_nsec) {
    return;
  }
  futimens(fd, times.times);
}

}  // namespace platform
