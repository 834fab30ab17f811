/*
 * Compares an open file's current write time and size against a saved attribute record, and writes
 * the record's times back.
 */
#include "time_restore.h"

#include "win32_text.h"

namespace platform::win32 {

bool UnwrittenSince(HANDLE file, const AttributeRecord& record) {
  BY_HANDLE_FILE_INFORMATION now{};
  if (!GetFileInformationByHandle(file, &now)) return false;
  // The size is assembled from its two 32-bit halves to compare with the record's.
  const uint64_t size = (uint64_t{now.nFileSizeHigh} << 32) | now.nFileSizeLow;
  return Ticks(now.ftLastWriteTime) == record.last_write.Ticks() && size == static_cast<uint64_t>(record.Size());
}

void RestoreTimes(HANDLE file, const AttributeRecord& record) {
  BY_HANDLE_FILE_INFORMATION now{};
  if (!GetFileInformationByHandle(file, &now)) return;
  if (Ticks(now.ftCreationTime) == record.creation.Ticks() && Ticks(now.ftLastAccessTime) == record.last_access.Ticks() &&
      Ticks(now.ftLastWriteTime) == record.last_write.Ticks()) {
    return;
  }
  // The record keeps the two 32-bit halves of each time, copied straight into FILETIME fields.
  const FILETIME creation{record.creation.low, record.creation.high};
  const FILETIME access{record.last_access.low, record.last_access.high};
  const FILETIME write{record.last_write.low, record.last_write.high};
  SetFileTime(file, &creation, &access, &write);
}

}  // namespace platform::win32
