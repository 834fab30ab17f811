#include "change_refusal.h"

namespace platform::win32 {

ChangeOutcome RefusalFor(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA: return ChangeOutcome::kNoRoom;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return ChangeOutcome::kNotWritable;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return ChangeOutcome::kOpenElsewhere;
    // FAT and exFAT (and Wine on any drive) have no per-file compression and no cluster moves.
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: return ChangeOutcome::kNotSupported;
    default: return ChangeOutcome::kOther;
  }
}

}  // namespace platform::win32
