#include <vector>

#include "change_refusal.h"
#include "file_open.h"
#include "platform/file_system.h"
#include "platform/rewrite_room.h"
#include "time_restore.h"
#include "win32_services.h"
#include "win32_text.h"

namespace platform::win32 {

namespace {

// FILETIME all ones: "leave the last-access time alone for this handle's operations".
constexpr FILETIME kKeepAccessTime{0xFFFFFFFF, 0xFFFFFFFF};

class Win32FileSystem final : public FileSystem {
 public:
  bool ReadAttributes(const std::string& path, AttributeRecord& record) override { return ReadAttributeRecord(path, record); }

  // Measured on the file opened as itself, so a link put in its place is never measured through.
  int64_t CompressedSize(const std::string& path) override {
    const std::wstring system_path = SystemPath(path);
    const Handle file = OpenNoReparseWide(system_path, FILE_READ_ATTRIBUTES, kShareAll, Kind::kFile);
    if (!file.Valid()) return -1;
    FILE_COMPRESSION_INFO info{};
    if (GetFileInformationByHandleEx(file.Get(), FileCompressionInfo, &info, sizeof info)) {
      return info.CompressedFileSize.QuadPart;
    }
    // Systems that lack the compression class: the space the file takes, from the same handle
    // (by path, a file put in its place meanwhile would be measured instead).
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file.Get(), FileStandardInfo, &standard, sizeof standard)) return -1;
    return standard.AllocationSize.QuadPart;
  }

  bool GetDiskFreeSpace(const std::string& path, DiskGeometry& geometry) override {
    return VolumeSpace(VolumeRootOf(SystemPath(path)), geometry);
  }

  ChangeOutcome SetCompression(const std::string& path, const AttributeRecord& record, bool compress) override {
    const std::wstring system_path = SystemPath(path);
    // Read and write access; other handles may write but neither read nor delete meanwhile, so
    // a file another program reads is left alone. A link or junction is opened as itself and refused.
    const Handle file = OpenNoReparseWide(system_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, Kind::kFile);
    if (!file.Valid()) {
      const DWORD error = GetLastError();
      return error == ERROR_CANT_ACCESS_FILE ? ChangeOutcome::kOther : RefusalFor(error);
    }
    const bool unwritten = UnwrittenSince(file.Get(), record);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.Get(), &info)) return RefusalFor(GetLastError());
    const bool compressed = (info.dwFileAttributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
    if (compressed != compress) {
      // The rewrite needs room for the file's data a second time, as on any drive.
      DiskGeometry geometry;
      if (!VolumeSpace(VolumeRootOf(system_path), geometry)) return RefusalFor(GetLastError());
      const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
      const uint64_t cluster = uint64_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
      if (!HasRoomForRewrite(geometry.free_clusters * cluster, geometry.total_clusters * cluster, size)) {
        return ChangeOutcome::kNoRoom;
      }
    }
    USHORT format = compress ? COMPRESSION_FORMAT_DEFAULT : COMPRESSION_FORMAT_NONE;
    DWORD returned = 0;
    // Synchronous: the file system has rewritten the data when the call returns.
    if (!DeviceIoControl(file.Get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr)) {
      return RefusalFor(GetLastError());
    }
    if (unwritten) RestoreTimes(file.Get(), record);
    return ChangeOutcome::kDone;
  }

  // Read through a handle that keeps the last-access time, so trying a file never makes it look
  // used; where that cannot be asked for (no right to write attributes), read plainly. A system
  // that ignores the request (Wine does) gets the time it had put back after the read.
  int64_t ReadFileStart(const std::string& path, char* buffer, size_t size) override {
    const std::wstring system_path = SystemPath(path);
    Handle file = OpenNoReparseWide(system_path, GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, Kind::kFile,
                                    FILE_FLAG_SEQUENTIAL_SCAN);
    BY_HANDLE_FILE_INFORMATION before{};
    const bool keeps = file.Valid() && GetFileInformationByHandle(file.Get(), &before) &&
                       SetFileTime(file.Get(), nullptr, &kKeepAccessTime, nullptr);
    if (!file.Valid()) {
      file = OpenNoReparseWide(system_path, GENERIC_READ, kShareAll, Kind::kFile, FILE_FLAG_SEQUENTIAL_SCAN);
      if (!file.Valid()) return -1;
    }
    const int64_t read = ReadStart(file.Get(), buffer, size);
    BY_HANDLE_FILE_INFORMATION after{};
    if (keeps && GetFileInformationByHandle(file.Get(), &after) &&
        Ticks(after.ftLastAccessTime) != Ticks(before.ftLastAccessTime)) {
      SetFileTime(file.Get(), nullptr, &before.ftLastAccessTime, nullptr);
    }
    return read;
  }

 private:
  static int64_t ReadStart(HANDLE file, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(file, buffer + done, want, &got, nullptr)) return -1;
      if (got == 0) break;
      done += got;
    }
    return static_cast<int64_t>(done);
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace platform::win32
