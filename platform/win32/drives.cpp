#include "platform/drives.h"

#include "file_open.h"
#include "win32_text.h"

namespace platform {

std::vector<DriveInfo> SystemDriveTable::Drives() const { return {}; }

bool SystemDriveTable::Space(const std::string& root_path, DriveSpace& space) const {
  (void)root_path;
  (void)space;
  return false;
}

FolderFileSystem FileSystemOfFolder(const std::string& folder) {
  (void)folder;
  return {};
}

}  // namespace platform
