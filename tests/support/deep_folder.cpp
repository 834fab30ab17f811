/*
 * Builds a folder path longer than a given length by going down one component at a time with
 * openat, so no call ever receives the whole long path. It then writes files in the deepest folder
 * with backdated times.
 */
#include "deep_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <stdexcept>

namespace testing_support {

// The loop runs until path.size() is at least `length`. For example, base "/t/" (3 chars) with
// component "ab" adds 3 chars per level: 3→6→9→12, so three levels. mkdirat's result is not
// checked, so a folder that already exists is opened and reused. O_NOFOLLOW refuses a link in its
// place.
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
  // Access and modification times are both set to age_days days ago. For example, 30 days is
  // 2592000 seconds before now.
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

}  // namespace testing_support
