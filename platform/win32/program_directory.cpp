#include "platform/program_directory.h"

#include <cstdio>
#include <vector>

#include "file_open.h"
#include "platform/program_folder.h"
#include "win32_text.h"

namespace platform {

namespace {

std::string Environment(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::vector<wchar_t> value(needed);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  return length == 0 || length >= needed ? std::string() : win32::ProgramPath(std::wstring_view(value.data(), length));
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || !IsSeparator(path.back())) path.push_back('/');
  return path;
}

// "C:/..." or "//server/share/...": the only places Windows roots a folder without a drive's
// current folder or the current drive getting in.
bool Absolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
}

std::string ExecutableFolder() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return "./";
  std::string folder = win32::ProgramPath(std::wstring_view(buffer.data(), length));
  return folder.erase(folder.find_last_of('/') + 1);
}

// The folder's final path, reparse points resolved once, here, at start; later openings refuse them.
bool FinalPath(const std::string& folder, std::string& resolved) {
  win32::Handle handle(CreateFileW(win32::SystemPath(folder).c_str(), FILE_READ_ATTRIBUTES, win32::kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.Valid()) return false;
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetFinalPathNameByHandleW(handle.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= buffer.size()) return false;
  resolved = WithTrailingSlash(win32::ProgramPath(std::wstring_view(buffer.data(), length)));
  return true;
}

// Every missing folder on the way is made, with the permissions its parent passes on (below the
// user's profile: the user's alone).
DWORD MakeFolders(const std::string& path) {
  const std::wstring wide = win32::SystemPath(path);
  // After "\\?\C:\" or "\\?\UNC\server\share\": the first folder that may be made.
  size_t start = wide.starts_with(L"\\\\?\\UNC\\") ? wide.find(L'\\', wide.find(L'\\', 8) + 1) : 7;
  if (start == std::wstring::npos) start = wide.size();
  for (size_t end = wide.find(L'\\', start); ; end = wide.find(L'\\', end + 1)) {
    const std::wstring prefix = wide.substr(0, end);
    if (prefix.size() > start && !CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return GetLastError();
    }
    if (end == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
}

std::string Prepare(const std::string& chosen, std::string_view program, const char* what) {
  std::string path = chosen;
  while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  const DWORD made = MakeFolders(path);
  std::string resolved;
  if (made != 0 || !FinalPath(path, resolved)) {
    std::fprintf(stderr, "%.*s: cannot use the %s folder %s: error %lu; going on without its files\n",
                 static_cast<int>(program.size()), program.data(), what, path.c_str(),
                 static_cast<unsigned long>(made != 0 ? made : GetLastError()));
    return WithTrailingSlash(chosen);
  }
  return resolved;
}

}  // namespace

// $QUOBRAN_HOME for everything; else the executable's folder when a settings file lies beside it
// (a portable copy); else %APPDATA%\Quobran for the settings, which roam with the user, and
// %LOCALAPPDATA%\Quobran for the log and the use data, which hold this machine's paths. Without
// either, the executable's folder. The Linux fields carry the Windows folders: config_home is
// %APPDATA%, state_home %LOCALAPPDATA%.
ProgramFolders ChooseProgramFolders(const LocationFacts& facts) {
  if (!facts.quobran_home.empty()) {
    const std::string folder = WithTrailingSlash(facts.quobran_home);
    return {folder, folder};
  }
  const std::string beside = WithTrailingSlash(facts.executable_folder.empty() ? "." : facts.executable_folder);
  const bool config = Absolute(facts.config_home);
  const bool state = Absolute(facts.state_home) || config;
  if (facts.settings_beside_executable || !config || !state) return {beside, beside};
  const std::string state_base = Absolute(facts.state_home) ? facts.state_home : facts.config_home;
  return {WithTrailingSlash(facts.config_home) + "Quobran/", WithTrailingSlash(state_base) + "Quobran/"};
}

ProgramFolders LocateProgramFolders(std::string_view settings_file_name, std::string_view program) {
  LocationFacts facts;
  facts.quobran_home = Environment(L"QUOBRAN_HOME");
  facts.executable_folder = ExecutableFolder();
  facts.settings_beside_executable =
      facts.quobran_home.empty() &&
      ProgramFolder(facts.executable_folder).Open(settings_file_name, FileAccess::kRead).State() == FileState::kOpen;
  facts.config_home = Environment(L"APPDATA");
  facts.state_home = Environment(L"LOCALAPPDATA");
  facts.home = Environment(L"USERPROFILE");
  const ProgramFolders chosen = ChooseProgramFolders(facts);
  ProgramFolders located;
  located.settings = Prepare(chosen.settings, program, "settings");
  located.state = chosen.state == chosen.settings ? located.settings : Prepare(chosen.state, program, "state");
  return located;
}

std::string ResolveFolder(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(win32::SystemPath(folder).c_str());
  std::string resolved;
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) || !FinalPath(folder, resolved)) {
    return {};
  }
  return resolved;
}

std::string ResolveFileFolder(const std::string& file_path) {
  const size_t slash = file_path.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "." : file_path.substr(0, slash + 1);
  const std::string name = file_path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string resolved;
  if (name.empty() || !FinalPath(folder, resolved)) return file_path;
  return resolved + name;
}

}  // namespace platform
