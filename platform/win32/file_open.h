#pragma once
// Opening files and folders that other people control: a reparse point (symbolic link, junction,
// mount point) is opened as itself and refused, never followed. Below "\\?\" a name is never a
// device, so what opens is a file or a folder. (GetFileType is not asked: under Wine it marks the
// file as read, moving its last-access time.)
#include <string>

#include "platform/file_system.h"
#include "win32_text.h"

namespace platform::win32 {

enum class Kind { kFile, kFolder };

// Opens `path` (the programs' form) without following a reparse point at its end; the open object
// must be of `kind` and no reparse point, else the handle is closed and ERROR_CANT_ACCESS_FILE set.
Handle OpenNoReparse(const std::string& path, DWORD access, DWORD sharing, Kind kind, DWORD flags = 0);
Handle OpenNoReparseWide(const std::wstring& path, DWORD access, DWORD sharing, Kind kind, DWORD flags = 0);

// Every sharing: our reads and measurements never stand in another program's way.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The root folder of the volume holding `path` ("C:\" in \\?\ form), empty when there is none.
std::wstring VolumeRootOf(const std::wstring& system_path);

// The cluster geometry and the room this user may still fill on the volume of `root`.
bool VolumeSpace(const std::wstring& root, DiskGeometry& geometry);

}  // namespace platform::win32
