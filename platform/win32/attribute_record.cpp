#include "platform/attribute_record.h"

#include "file_open.h"
#include "win32_text.h"

namespace platform {

namespace {


// The system's own word, but a reparse point (link, junction, mount point) is never followed: it
// reads as OFFLINE, so the engine neither enters nor opens it, like a link on Linux.
uint32_t WordOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return attributes | FILE_ATTRIBUTE_OFFLINE;
  return attributes;
}

}  // namespace

bool ReadAttributeRecord(const std::string& path, AttributeRecord& record) {
  const std::wstring system_path = win32::SystemPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(system_path.c_str(), GetFileExInfoStandard, &data)) return false;
  record = AttributeRecord{};
  record.attributes = WordOf(data.dwFileAttributes);
  record.creation = FileTime{data.ftCreationTime.dwLowDateTime, data.ftCreationTime.dwHighDateTime};
  record.last_access = FileTime{data.ftLastAccessTime.dwLowDateTime, data.ftLastAccessTime.dwHighDateTime};
  record.last_write = FileTime{data.ftLastWriteTime.dwLowDateTime, data.ftLastWriteTime.dwHighDateTime};
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  record.size_high = folder ? 0 : data.nFileSizeHigh;
  record.size_low = folder ? 0 : data.nFileSizeLow;
  if (folder || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  // Hard links: the name count and the file's identity need the file itself, opened for its
  // attributes only (no access time, no sharing taken from anyone). A file that cannot be opened
  // so still has its record, counted as one name.
  const win32::Handle file =
      win32::OpenNoReparseWide(system_path, FILE_READ_ATTRIBUTES, win32::kShareAll, win32::Kind::kFile);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file.Valid() && GetFileInformationByHandle(file.Get(), &info)) {
    record.link_count = info.nNumberOfLinks;
    record.identity = {info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    record.volume_serial = info.dwVolumeSerialNumber;
  }
  // The change time keys the trial results; the allocation tells a one-cluster file.
  FILE_BASIC_INFO basic{};
  if (file.Valid() && GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic)) {
    record.last_change = FileTime{static_cast<uint32_t>(basic.ChangeTime.LowPart), static_cast<uint32_t>(basic.ChangeTime.HighPart)};
  }
  FILE_STANDARD_INFO standard{};
  if (file.Valid() && GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &standard, sizeof standard)) {
    record.allocated = standard.AllocationSize.QuadPart;
  }
  return true;
}

}  // namespace platform
