#include "temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace {

std::string DefaultParent() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(DefaultParent()) {}

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/quobran-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + parent);
  path_ = std::string(buffer.data()) + "/";
}

TempDir::~TempDir() {
  std::error_code failed;
  std::filesystem::remove_all(path_, failed);
  if (failed) Shell("rm -rf --one-file-system '" + path_ + "'");
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

std::string MakeDeepFolder(const std::string& base, size_t length, const std::string& component,
                           const std::vector<std::pair<std::string, std::string>>& files, int age_days) {
  int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = base;
  while (folder >= 0 && path.size() < length) {
    mkdirat(folder, component.c_str(), 0755);
    const int next = openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    folder = next;
    path += component + "/";
  }
  if (folder < 0) throw std::runtime_error("cannot make the deep folder below " + base);
  const timespec then{time(nullptr) - age_days * 86400L, 0};
  const timespec times[2] = {then, then};
  for (const auto& [name, contents] : files) {
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) &&
                         futimens(fd, times) == 0;
    if (fd >= 0) close(fd);
    if (!written) throw std::runtime_error("cannot write " + name + " in the deep folder");
  }
  close(folder);
  return path;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
