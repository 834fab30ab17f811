// Sets up the plain user's inotify watches over a tree and reports the time and the kernel memory
// they take, against a plain walk over the same folders in the same run.
//   bench_inotify_setup MOUNT/ TOP/
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/change_notifier.h"

namespace {

// Bytes in use by a slab cache (active objects times object size), or -1 where unreadable.
long long SlabBytes(const std::string& cache) {
  // SlabBytes returns -1 when /proc/slabinfo cannot be opened, since getline then fails at once,
  // and also when no line names `cache`.
  std::ifstream slabinfo("/proc/slabinfo");
  for (std::string line; std::getline(slabinfo, line);) {
    std::istringstream words(line);
    std::string name;
    long long active = 0, total = 0, size = 0;
    // Each line starts with the cache name, active objects, total objects and object size, so
    // 1,000 active marks of 80 bytes give 80,000 bytes. The header lines fail to read a number
    // there and are skipped.
    if (words >> name >> active >> total >> size && name == cache) return active * size;
  }
  return -1;
}

long long MeminfoKb(const std::string& field) {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);) {
    // The prefix test on "Slab:" keeps longer names such as "SReclaimable" from matching, and
    // stoll skips the padding and stops at " kB".
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_inotify_setup MOUNT/ TOP/\n");
    return 2;
  }
  const auto walk_start = std::chrono::steady_clock::now();
  // Starts at 1 for TOP itself, which the iterator does not yield. Links to folders are neither
  // counted nor followed.
  long folders = 1;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2])) {
    if (entry.is_directory() && !entry.is_symlink()) ++folders;
  }
  const double walk_seconds = Seconds(walk_start);

  // Snapshots before and after setup, so the deltas also take in whatever else the system
  // allocated meanwhile.
  const long long marks_before = SlabBytes("inotify_inode_mark");
  const long long slab_before = MeminfoKb("Slab");
  const auto setup_start = std::chrono::steady_clock::now();
  platform::ChangeNotifier notifier;
  if (!notifier.OpenFolders(argv[1], argv[2])) {
    std::fprintf(stderr, "%s\n", notifier.Statement().c_str());
    return 1;
  }
  const double setup_seconds = Seconds(setup_start);
  const long long marks_after = SlabBytes("inotify_inode_mark");
  const long long slab_after = MeminfoKb("Slab");

  std::printf("%s\n", notifier.Statement().c_str());
  std::printf("folders                 %ld\n", folders);
  std::printf("walk only (baseline)    %.3f s\n", walk_seconds);
  std::printf("watch setup             %.3f s  (%.2f x the walk)\n", setup_seconds, setup_seconds / walk_seconds);
  // -1 before means the figure cannot be read, and then the difference would mean nothing.
  if (marks_before >= 0) {
    const long long marks = marks_after - marks_before;
    std::printf("inotify_inode_mark slab %+lld bytes  (%.0f bytes a folder)\n", marks,
                static_cast<double>(marks) / static_cast<double>(folders));
  } else {
    std::printf("inotify_inode_mark slab unreadable (needs root, or not exposed here)\n");
  }
  // meminfo gives KiB, so the delta is times 1024 for bytes a folder. The walk has already warmed
  // the inode and dentry caches.
  std::printf("Slab (meminfo)          %+lld KiB  (%.0f bytes a folder, inode and dentry caches included)\n",
              slab_after - slab_before,
              static_cast<double>(slab_after - slab_before) * 1024.0 / static_cast<double>(folders));
  return 0;
}
