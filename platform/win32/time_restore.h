#pragma once
// Putting a file's times back after the file system has rewritten its data.
#include "platform/attribute_record.h"
#include "windows_api.h"

namespace platform::win32 {

// Whether the open file's write time and size are still those of the record: a difference is
// another program's write, whose time must not be rolled back (backup tools go by it). Asked
// before our own change, which may touch the times itself.
bool UnwrittenSince(HANDLE file, const AttributeRecord& record);

// Puts the record's three times back on the open file (opened with FILE_WRITE_ATTRIBUTES). Times
// that are already the record's are left alone, so a file the change did not touch keeps them to
// the last digit the file system holds, finer than 100 ns ticks on some.
void RestoreTimes(HANDLE file, const AttributeRecord& record);

}  // namespace platform::win32
