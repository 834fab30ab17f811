/*
 * Opens files and folders by handle without following reparse points and checks what opened, and
 * finds a volume's root and its cluster counts. OpenNoReparse widens a program path and defers to
 * OpenNoReparseWide.
 */
#include "file_open.h"

#include <vector>

namespace platform::win32 {

Handle OpenNoReparseWide(const std::wstring& path, DWORD access, DWORD sharing, Kind kind, DWORD flags) {
  // The flag makes a reparse point open as itself, so the check below can see and refuse it.
  DWORD open_flags = flags | FILE_FLAG_OPEN_REPARSE_POINT;
  if (kind == Kind::kFolder) open_flags |= FILE_FLAG_BACKUP_SEMANTICS;
  Handle handle(CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING, open_flags, nullptr));
  if (!handle.Valid()) return handle;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = kind == Kind::kFolder;
  // A failed query, a reparse point, or a folder where a file was asked (or the reverse) closes
  // the handle.
  if (!GetFileInformationByHandle(handle.Get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) {
    handle.Reset();
    SetLastError(ERROR_CANT_ACCESS_FILE);
  }
  return handle;
}

Handle OpenNoReparse(const std::string& path, DWORD access, DWORD sharing, Kind kind, DWORD flags) {
  return OpenNoReparseWide(SystemPath(path), access, sharing, kind, flags);
}

std::wstring VolumeRootOf(const std::wstring& system_path) {
  // Room for the longest root the path could have, plus slack for the separator and terminator.
  std::vector<wchar_t> root(system_path.size() + MAX_PATH + 8);
  if (!GetVolumePathNameW(system_path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return {};
  std::wstring found(root.data());
  if (found.empty()) return {};
  if (found.back() != L'\\') found.push_back(L'\\');
  // A drive root such as "C:\" becomes "\\?\C:\"; a root already starting with two backslashes is
  // kept.
  if (!found.starts_with(L"\\\\")) found = L"\\\\?\\" + found;
  return found;
}

bool VolumeSpace(const std::wstring& root, DiskGeometry& geometry) {
  DWORD sectors = 0;
  DWORD bytes = 0;
  DWORD free_clusters = 0;
  DWORD total_clusters = 0;
  if (root.empty() || !GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &free_clusters, &total_clusters) ||
      sectors == 0 || bytes == 0) {
    return false;
  }
  geometry.sectors_per_cluster = sectors;
  geometry.bytes_per_sector = bytes;
  // GetDiskFreeSpaceW stops at 2^32 clusters; the 64-bit call has the whole drive, and counts what
  // this user may still fill (quotas).
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  // For example 8 sectors of 512 bytes make a 4096-byte cluster, and 1 TiB available then counts
  // as 268435456 clusters.
  const uint64_t cluster = uint64_t{sectors} * bytes;
  if (GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) {
    geometry.free_clusters = available.QuadPart / cluster;
    geometry.total_clusters = total.QuadPart / cluster;
  } else {
    geometry.free_clusters = free_clusters;
    geometry.total_clusters = total_clusters;
  }
  return true;
}

}  // namespace platform::win32
