#include "platform/special_folders.h"

#include <vector>

#include "win32_text.h"

namespace platform {

namespace {

// As the system gives them: the Windows folders without a trailing separator (so C:/WINDOWS.OLD/
// is special too), the temporary folder with one.
std::string Folder(const wchar_t* path, UINT length) {
  return length == 0 ? std::string() : win32::ProgramPath(std::wstring_view(path, length));
}

template <typename Call>
std::string Ask(Call call) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = call(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) return {};
  }
  return Folder(buffer.data(), length);
}

using Wow64Directory = UINT(WINAPI*)(LPWSTR, UINT);

}  // namespace

SpecialFolders ReadSpecialFolders() {
  SpecialFolders folders;
  // The shared Windows folder (GetSystemWindowsDirectory) first; the user's own where a terminal
  // server gives one.
  folders.windows_dir = Ask([](wchar_t* buffer, UINT size) { return GetSystemWindowsDirectoryW(buffer, size); });
  folders.user_windows_dir = Ask([](wchar_t* buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); });
  // Looked up at run time: older systems lack it, and a 32-bit system answers with nothing.
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    const auto wow64 = reinterpret_cast<Wow64Directory>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemWow64DirectoryW")));
    if (wow64 != nullptr) folders.wow64_system_dir = Ask(wow64);
  }
  folders.temp_dir = Ask([](wchar_t* buffer, UINT size) { return static_cast<UINT>(GetTempPathW(size, buffer)); });
  return folders;
}

}  // namespace platform
