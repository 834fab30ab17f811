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

std::string PasswordFileHome(uid_t user) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && found->pw_dir) {
    return found->pw_dir;
  }
  return std::string();
}

std::string HomeFolder() {
  const std::string home = Environment("HOME");
  return home.empty() ? PasswordFileHome(getuid()) : home;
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

// The first part of `path` that someone other than root owns or may change: a link or a folder
// of another user's, or a folder others may write in without the sticky bit. Missing parts end
// the walk; root makes them, but only under a parent nobody else may write in, sticky or not:
// there another user could plant a link under the name between this look and the making. Empty
// when root alone controls it.
std::string ForeignControlledPart(const std::string& path) {
  std::string parent;
  bool parent_open_to_others = false;
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = end == std::string::npos ? path : path.substr(0, end);
    struct stat info {};
    if (lstat(prefix.c_str(), &info) != 0) {
      if (errno != ENOENT) return prefix;
      return parent_open_to_others ? parent : std::string();
    }
    const bool others_may_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (info.st_uid != 0 || (S_ISDIR(info.st_mode) && others_may_write && (info.st_mode & S_ISVTX) == 0)) return prefix;
    if (end == std::string::npos) return std::string();
    parent = prefix;
    parent_open_to_others = others_may_write;
  }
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

// The folders root's own home gives, whatever the environment says.
ProgramFolders RootsOwnFolders() {
  LocationFacts facts;
  facts.home = PasswordFileHome(geteuid());
  if (facts.home.empty()) facts.home = "/root";
  return ChooseProgramFolders(facts);
}

// Root keeping a user's HOME or XDG variables (sudo -E) would otherwise write its files through
// whatever that user planted there: a link to /etc, or a folder the user can swap at any moment.
// Checked before anything is made (nothing is made in another user's folder) and again once
// resolved (a root-owned link may still lead into one). `roots_own` is empty unless running as root.
std::string Located(const std::string& chosen, const std::string& roots_own, std::string_view program,
                    const char* what) {
  if (roots_own.empty()) return Prepare(chosen, program, what);
  std::string foreign = ForeignControlledPart(WithoutTrailingSlashes(chosen));
  if (foreign.empty()) {
    const std::string located = Prepare(chosen, program, what);
    foreign = ForeignControlledPart(WithoutTrailingSlashes(located));
    if (foreign.empty()) return located;
  }
  std::fprintf(stderr, "%.*s: as root, not using the %s folder %s: %s is not root's alone; using %s instead\n",
               static_cast<int>(program.size()), program.data(), what, chosen.c_str(), foreign.c_str(),
               roots_own.c_str());
  return Prepare(roots_own, program, what);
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
  const ProgramFolders roots_own = geteuid() == 0 ? RootsOwnFolders() : ProgramFolders{};
  located.settings = Located(chosen.settings, roots_own.settings, program, "settings");
  located.state =
      chosen.state == chosen.settings ? located.settings : Located(chosen.state, roots_own.state, program, "state");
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
