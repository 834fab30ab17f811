#include "platform/program_directory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/program_folder.h"

namespace platform {

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

bool Absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// The XDG rules ignore a relative value; without a home there is no default either.
std::optional<std::string> XdgBase(const std::string& value, const std::string& home, const char* fallback) {
  if (Absolute(value)) return WithoutTrailingSlashes(value);
  if (Absolute(home)) return WithoutTrailingSlashes(home) + fallback;
  return std::nullopt;
}

std::string ExecutableFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "./";
  std::string folder(buffer.data(), static_cast<size_t>(length));
  return folder.erase(folder.find_last_of('/') + 1);
}

std::string HomeFolder() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_dir) {
    home = found->pw_dir;
  }
  return home;
}

// Every missing component is made 0700; existing ones are left as their owners set them.
int MakeFolders(const std::string& path) {
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

std::string Prepare(const std::string& chosen, std::string_view program, const char* what) {
  const std::string path = WithoutTrailingSlashes(chosen);
  const int made = MakeFolders(path);
  char resolved[PATH_MAX];
  if (made != 0 || realpath(path.c_str(), resolved) == nullptr) {
    std::fprintf(stderr, "%.*s: cannot use the %s folder %s: %s; going on without its files\n",
                 static_cast<int>(program.size()), program.data(), what, path.c_str(),
                 std::strerror(made != 0 ? made : errno));
    return WithTrailingSlash(chosen);
  }
  if (access(resolved, W_OK | X_OK) != 0) {
    std::fprintf(stderr, "%.*s: cannot write in the %s folder %s: %s; its files are read but not saved\n",
                 static_cast<int>(program.size()), program.data(), what, resolved, std::strerror(errno));
  }
  return WithTrailingSlash(resolved);
}

}  // namespace

ProgramFolders ChooseProgramFolders(const LocationFacts& facts) {
  if (!facts.quobran_home.empty()) {
    const std::string folder = WithTrailingSlash(facts.quobran_home);
    return {folder, folder};
  }
  const std::string beside = WithTrailingSlash(facts.executable_folder.empty() ? "." : facts.executable_folder);
  const std::optional<std::string> config = XdgBase(facts.config_home, facts.home, "/.config");
  const std::optional<std::string> state = XdgBase(facts.state_home, facts.home, "/.local/state");
  if (facts.settings_beside_executable || !config || !state) return {beside, beside};
  return {*config + "/quobran/", *state + "/quobran/"};
}

ProgramFolders LocateProgramFolders(std::string_view settings_file_name, std::string_view program) {
  LocationFacts facts;
  facts.quobran_home = Environment("QUOBRAN_HOME");
  facts.executable_folder = ExecutableFolder();
  facts.settings_beside_executable =
      facts.quobran_home.empty() &&
      ProgramFolder(facts.executable_folder).Open(settings_file_name, FileAccess::kRead).State() == FileState::kOpen;
  facts.config_home = Environment("XDG_CONFIG_HOME");
  facts.state_home = Environment("XDG_STATE_HOME");
  facts.home = HomeFolder();
  const ProgramFolders chosen = ChooseProgramFolders(facts);
  ProgramFolders located;
  located.settings = Prepare(chosen.settings, program, "settings");
  located.state = chosen.state == chosen.settings ? located.settings : Prepare(chosen.state, program, "state");
  return located;
}

std::string ResolveFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (realpath(folder.c_str(), resolved) == nullptr || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return WithTrailingSlash(resolved);
}

std::string ResolveFileFolder(const std::string& file_path) {
  const size_t slash = file_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file_path.substr(0, slash == 0 ? 1 : slash);
  const std::string name = file_path.substr(slash == std::string::npos ? 0 : slash + 1);
  char resolved[PATH_MAX];
  if (name.empty() || realpath(folder.c_str(), resolved) == nullptr) return file_path;
  return WithTrailingSlash(resolved) + name;
}

}  // namespace platform
