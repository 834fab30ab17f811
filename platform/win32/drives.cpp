#include "platform/drives.h"

#include <vector>

#include "file_open.h"
#include "win32_text.h"

namespace platform {

namespace {

struct VolumeFacts {
  std::string file_system;
  DWORD serial = 0;
  bool compresses = false;
};

// `root` as the system takes it: "C:\" (a trailing '\' is required).
bool AskVolume(const std::wstring& root, VolumeFacts& facts) {
  wchar_t name[MAX_PATH + 1] = {};
  DWORD serial = 0;
  DWORD longest = 0;
  DWORD flags = 0;
  if (!GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, &longest, &flags, name, MAX_PATH + 1)) return false;
  facts.file_system = win32::Narrow(name);
  facts.serial = serial;
  facts.compresses = (flags & FILE_FILE_COMPRESSION) != 0;
  return true;
}

// Drives with a file system of their own: fixed and removable disks. Network shares belong to
// another machine, and CD drives cannot compress.
bool LocalDisk(const std::wstring& root) {
  const UINT type = GetDriveTypeW(root.c_str());
  return type == DRIVE_FIXED || type == DRIVE_REMOVABLE;
}

}  // namespace

// In the order GetLogicalDriveStringsW gives, which is the letters' order. A removable drive
// without a medium, or one that went away, is left out.
std::vector<DriveInfo> SystemDriveTable::Drives() const {
  std::vector<wchar_t> buffer(512);
  DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > buffer.size()) {
    buffer.resize(length + 1);
    length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  std::vector<DriveInfo> drives;
  if (length == 0 || length > buffer.size()) return drives;
  for (const wchar_t* root = buffer.data(); *root != L'\0'; root += wcslen(root) + 1) {
    const std::wstring plain(root);
    VolumeFacts facts;
    if (!LocalDisk(plain) || !AskVolume(plain, facts)) continue;
    DWORD sectors = 0;
    DWORD bytes = 0;
    DWORD free_clusters = 0;
    DWORD total_clusters = 0;
    if (!GetDiskFreeSpaceW(plain.c_str(), &sectors, &bytes, &free_clusters, &total_clusters) || bytes == 0) continue;
    DriveInfo drive;
    drive.root_path = win32::ProgramPath(plain);
    drive.file_system = facts.file_system;
    drive.serial = static_cast<int32_t>(facts.serial);
    drive.bytes_per_sector = bytes;
    drive.compresses = facts.compresses;
    drive.file_system_id = facts.serial;
    drives.push_back(std::move(drive));
  }
  return drives;
}

bool SystemDriveTable::Space(const std::string& root_path, DriveSpace& space) const {
  DiskGeometry geometry;
  if (!win32::VolumeSpace(win32::SystemPath(root_path), geometry)) return false;
  space.bytes_per_cluster = uint64_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
  space.free_clusters = geometry.free_clusters;
  space.total_clusters = geometry.total_clusters;
  return true;
}

FolderFileSystem FileSystemOfFolder(const std::string& folder) {
  FolderFileSystem found;
  const std::wstring path = win32::SystemPath(folder);
  const win32::Handle opened = win32::OpenNoReparseWide(path, FILE_READ_ATTRIBUTES, win32::kShareAll, win32::Kind::kFolder);
  if (!opened.Valid()) return found;
  wchar_t name[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(opened.Get(), nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1)) {
    // Older systems (and Wine) may lack the handle's form: the volume's root answers instead.
    VolumeFacts facts;
    if (!AskVolume(win32::VolumeRootOf(path), facts)) return found;
    found.known = true;
    found.type = facts.file_system;
    found.compresses = facts.compresses;
    return found;
  }
  found.known = true;
  found.type = win32::Narrow(name);
  found.compresses = (flags & FILE_FILE_COMPRESSION) != 0;
  return found;
}

}  // namespace platform
