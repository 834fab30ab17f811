#pragma once
// File times as the Linux system calls take them.
#include <ctime>

#include "platform/attribute_record.h"
#include "platform/file_time.h"

namespace platform {

struct timespec TimespecFromFileTime(FileTime time);

// Last access and last write as futimens takes them, each with the record's nanoseconds below the
// tick.
struct AccessAndWriteTimes {
  struct timespec times[2];
};
AccessAndWriteTimes TimesToRestore(const AttributeRecord& record);

}  // namespace platform
