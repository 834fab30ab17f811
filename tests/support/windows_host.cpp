/*
 * Detects Wine through ntdll's wine_get_version export and checks whether a path's volume is NTFS
 * with file compression. When the tests that need such a volume must skip, it returns the reason
 * as text.
 */
#include "windows_host.h"

#include <windows.h>

#include <filesystem>
#include <vector>

namespace testing_support {

std::string WineVersion() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return "";
  // Wine's ntdll exports this; Windows' never has.
  using VersionFunction = const char*(CDECL*)();
  // The address is cast through void* to the function type; when the export is absent, version is
  // null and the result is empty.
  const auto version =
      reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  return version != nullptr ? version() : "";
}

std::string WhyNoCompressingNtfs(const std::string& path) {
  const std::string wine = WineVersion();
  // Under Wine the volume is never looked at: the reason is returned at once.
  if (!wine.empty()) {
    return "needs a real NTFS volume: Wine " + wine +
           " answers \"not supported\" to NTFS compression, the volume bitmap and the move, and reports "
           "changes without NTFS's own journal; verified only on real Windows";
  }
  // The buffer holds MAX_PATH + 1 wide characters, the size passed to GetVolumePathNameW.
  std::vector<wchar_t> root(MAX_PATH + 1);
  const std::wstring wide = std::filesystem::path(path).wstring();
  if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return "cannot find the volume of " + path;
  }
  wchar_t name[MAX_PATH + 1] = {};
  DWORD flags = 0;
  if (!GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, &flags, name, MAX_PATH + 1)) {
    return "cannot read the volume information of " + path;
  }
  // Both the file system name and the compression flag must hold; only then is the empty string
  // returned, meaning the tests may run.
  if (std::wstring(name) != L"NTFS" || (flags & FILE_FILE_COMPRESSION) == 0) {
    return "the temporary folder " + path + " is not on an NTFS volume that compresses files";
  }
  return "";
}

}  // namespace testing_support
