#include "platform/directory_reader.h"

#include <cstddef>
#include <cstring>

#include "file_open.h"
#include "platform/attribute_record.h"
#include "win32_text.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

HANDLE Native(const OwnedHandle& handle) { return reinterpret_cast<HANDLE>(handle.Get()); }

}  // namespace

// The folder is opened itself (a junction or link in its place is refused) and listed through
// that handle, every attribute with each name, in the file system's own order: the same as a
// search for "*" in it, but never by a path that could be swapped meanwhile.
bool DirectoryReader::Open(const std::string& folder_path) {
  Close();
  win32::Handle folder = win32::OpenNoReparse(folder_path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                              win32::kShareAll, win32::Kind::kFolder);
  if (!folder.Valid()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  volume_ = GetFileInformationByHandle(folder.Get(), &info) ? info.dwVolumeSerialNumber : 0;
  volume_serial_ = volume_;
  fd_.Reset(reinterpret_cast<SystemHandle>(folder.Release()));
  buffer_.resize(kBufferSize);
  return true;
}

bool DirectoryReader::Refill() {
  if (!GetFileInformationByHandleEx(Native(fd_), FileIdBothDirectoryInfo, buffer_.data(),
                                    static_cast<DWORD>(buffer_.size()))) {
    // ERROR_NO_MORE_FILES at the end; any other failure (a drive gone) ends the listing too.
    return false;
  }
  filled_ = static_cast<long>(buffer_.size());
  offset_ = 0;
  return true;
}

bool DirectoryReader::Next(DirEntry& entry) {
  if (!fd_.Valid()) return false;
  for (;;) {
    if (offset_ >= filled_ && !Refill()) return false;
    // Every length in the answer is checked against the buffer before it is used: a record that
    // does not fit ends this buffer, and a chain that does not move forward ends it too.
    constexpr size_t kHeader = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
    const size_t start = static_cast<size_t>(offset_);
    if (start + kHeader > buffer_.size()) {
      offset_ = filled_;
      continue;
    }
    FILE_ID_BOTH_DIR_INFO record{};
    const char* at = buffer_.data() + offset_;
    std::memcpy(&record, at, kHeader);
    const size_t name_bytes = record.FileNameLength;
    if (start + kHeader + name_bytes > buffer_.size()) {
      offset_ = filled_;
      continue;
    }
    std::wstring name(name_bytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), at + kHeader, name.size() * sizeof(wchar_t));
    const bool last = record.NextEntryOffset == 0 || record.NextEntryOffset < kHeader ||
                      start + record.NextEntryOffset >= buffer_.size();
    offset_ = last ? filled_ : offset_ + static_cast<long>(record.NextEntryOffset);
    const DWORD attributes = record.FileAttributes;
    entry.name = win32::Narrow(name);
    entry.attributes = (attributes & FILE_ATTRIBUTE_REPARSE_POINT)              ? FILE_ATTRIBUTE_OFFLINE
                       : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY
                                                                 : FILE_ATTRIBUTE_NORMAL;
    entry.volume = volume_;
    entry.volume_serial = volume_serial_;
    entry.folder_handle = fd_.Get();
    return true;
  }
}

}  // namespace platform
