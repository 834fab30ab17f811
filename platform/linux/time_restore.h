#pragma once
// Putting a file's times back after the file system has rewritten its data.
#include "platform/attribute_record.h"

namespace platform {

// Puts the record's access and write times back on the open file, but only while its write time
// and size are still those of the record. The file system's own rewrite changes neither, so a
// difference is another program's write: rolling its time back would hide it from make and
// backup tools.
void RestoreTimesIfUnwritten(int fd, const AttributeRecord& record);

}  // namespace platform
