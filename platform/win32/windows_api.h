#pragma once
// <windows.h> for the platform layer. Its macros would rename or replace names our portable
// headers use (the attribute constants, FileSystem::GetDiskFreeSpace, DefragVolume::MoveFile), so
// they go, and the portable constants (same values) stand in; the wide calls are named in full.
#include <windows.h>
#include <winioctl.h>

#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_HIDDEN
#undef FILE_ATTRIBUTE_SYSTEM
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_ARCHIVE
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_ATTRIBUTE_TEMPORARY
#undef FILE_ATTRIBUTE_COMPRESSED
#undef FILE_ATTRIBUTE_OFFLINE
#undef GetDiskFreeSpace
#undef MoveFile

#include "platform/attribute_record.h"

namespace platform::win32 {
using platform::FILE_ATTRIBUTE_COMPRESSED;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_NORMAL;
using platform::FILE_ATTRIBUTE_OFFLINE;
}  // namespace platform::win32
