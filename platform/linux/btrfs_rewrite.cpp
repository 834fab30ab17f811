#include "btrfs_rewrite.h"

#include <linux/btrfs.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "btrfs_trees.h"
#include "platform/rewrite_room.h"
#include "platform/test_switches.h"

// Kernels from 6.15 rewrite uncompressed on request; older headers lack the flag.
#ifndef BTRFS_DEFRAG_RANGE_NOCOMPRESS
#define BTRFS_DEFRAG_RANGE_NOCOMPRESS 8
#endif
// From 6.15 too: the byte after the type in compress_type is a level.
#ifndef BTRFS_DEFRAG_RANGE_COMPRESS_LEVEL
#define BTRFS_DEFRAG_RANGE_COMPRESS_LEVEL 4
#endif

namespace platform {

namespace {
std::atomic<bool> no_uncompressed_rewrite{false};
}  // namespace

void SimulateNoUncompressedRewrite(bool on) { no_uncompressed_rewrite.store(on, std::memory_order_relaxed); }

}  // namespace platform

namespace platform::btrfs {

namespace {

constexpr char kCompressionProperty[] = "btrfs.compression";
constexpr uint32_t kExtentsPerRequest = 512;

// True when any extent of the open file carries one of `flags`, or when that cannot be told.
bool AnyExtentFlagged(int fd, uint32_t flags) {
  std::vector<uint8_t> storage(sizeof(fiemap) + kExtentsPerRequest * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(storage.data());
  uint64_t start = 0;
  for (;;) {
    *map = fiemap{};
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kExtentsPerRequest;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return true;
    if (map->fm_mapped_extents == 0) return false;
    for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      if (extent.fe_flags & flags) return true;
      if (extent.fe_flags & FIEMAP_EXTENT_LAST) return false;
      start = extent.fe_logical + extent.fe_length;
    }
  }
}

uint8_t CompressType(CompressionAlgorithm algorithm) {
  switch (algorithm) {
    case CompressionAlgorithm::kZlib: return 1;
    case CompressionAlgorithm::kLzo: return 2;
    case CompressionAlgorithm::kZstd: break;
  }
  return 3;
}

// Kernels before 6.15 refuse flags they do not know with EOPNOTSUPP.
int DefragRange(int fd, btrfs_ioctl_defrag_range_args& args) {
  if ((args.flags & BTRFS_DEFRAG_RANGE_NOCOMPRESS) && no_uncompressed_rewrite.load(std::memory_order_relaxed)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ioctl(fd, BTRFS_IOC_DEFRAG_RANGE, &args);
}

}  // namespace

// Unknown answers count as shared: refusing is the safe side.
bool HasSharedExtents(int fd) { return AnyExtentFlagged(fd, FIEMAP_EXTENT_SHARED); }

bool HasRoomForRewrite(int fd, uint64_t file_bytes) {
  struct statvfs vfs {};
  if (fstatvfs(fd, &vfs) != 0) return false;
  // What an unprivileged writer may still use: btrfs keeps its global reserve out of it.
  const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  const uint64_t drive_bytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  const uint64_t block = vfs.f_bsize == 0 ? 1 : vfs.f_bsize;
  return platform::HasRoomForRewrite(free_bytes, drive_bytes, (file_bytes + block - 1) / block * block);
}

ChangeOutcome RefusalFor(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return ChangeOutcome::kNoRoom;
    case EACCES:
    case EPERM:
    case EROFS: return ChangeOutcome::kNotWritable;
    case ETXTBSY:
    case EBUSY: return ChangeOutcome::kOpenElsewhere;
    // The file lies on a file system without these requests (not btrfs).
    case ENOTTY:
    case EOPNOTSUPP: return ChangeOutcome::kNotSupported;
    default: return ChangeOutcome::kOther;
  }
}

ChangeOutcome RewriteExtents(int fd, bool compressed, const CompressionChoice& choice) {
  btrfs_ioctl_defrag_range_args args{};
  args.start = 0;
  args.len = UINT64_MAX;
  args.extent_thresh = UINT32_MAX;  // every extent is a target
  args.flags = BTRFS_DEFRAG_RANGE_START_IO |
               (compressed ? BTRFS_DEFRAG_RANGE_COMPRESS : BTRFS_DEFRAG_RANGE_NOCOMPRESS);
  if (compressed) {
    // The type byte, then the signed level byte, whatever the byte order of the word.
    const uint8_t type_and_level[2] = {CompressType(choice.algorithm), static_cast<uint8_t>(choice.level)};
    std::memcpy(&args.compress_type, type_and_level, sizeof type_and_level);
    if (choice.level != 0) args.flags |= BTRFS_DEFRAG_RANGE_COMPRESS_LEVEL;
  }
  int result = DefragRange(fd, args);
  if (result != 0 && errno == EOPNOTSUPP) {
    // Before 6.15: compressed at the default level, or a plain rewrite whose result is for the
    // caller to see.
    args.flags &= ~static_cast<uint64_t>(BTRFS_DEFRAG_RANGE_COMPRESS_LEVEL | BTRFS_DEFRAG_RANGE_NOCOMPRESS);
    args.compress_type = compressed ? CompressType(choice.algorithm) : 0;
    result = DefragRange(fd, args);
  }
  const int error = errno;
  WaitForWriteback(fd);
  return result == 0 ? ChangeOutcome::kDone : RefusalFor(error);
}

bool SetCompressionProperty(int fd, CompressionAlgorithm algorithm) {
  const std::string_view name = AlgorithmName(algorithm);
  return fsetxattr(fd, kCompressionProperty, name.data(), name.size(), 0) == 0;
}

bool RemoveCompressionProperty(int fd) { return fremovexattr(fd, kCompressionProperty) == 0 || errno == ENODATA; }

CompressionChoice PropertyChoice(int fd) {
  char value[16];
  const ssize_t size = fgetxattr(fd, kCompressionProperty, value, sizeof value);
  CompressionChoice choice;
  std::string ignored;
  // A stored level ("zstd:3") is the mount option's business, not the property's.
  if (size > 0) {
    const std::string_view stored(value, static_cast<size_t>(size));
    ParseAlgorithm(stored.substr(0, stored.find(':')), choice.algorithm, ignored);
  }
  return choice;
}

bool HasEncodedExtents(int fd) { return AnyExtentFlagged(fd, FIEMAP_EXTENT_ENCODED); }

void WaitForWriteback(int fd) {
  // A synced FIEMAP waits for the data's writeback and for btrfs to record the new extents, which
  // is all a size measured next needs; fdatasync would add a log commit and a disk cache flush
  // per file, several times the cost of the rewrite itself.
  fiemap map{};
  map.fm_start = 0;
  map.fm_length = FIEMAP_MAX_OFFSET;
  map.fm_flags = FIEMAP_FLAG_SYNC;
  map.fm_extent_count = 0;
  if (ioctl(fd, FS_IOC_FIEMAP, &map) != 0) fdatasync(fd);
}

bool HasCompressedExtents(int fd) {
  std::vector<FileExtentItem> items;
  if (!ReadFileExtents(fd, items)) return true;  // unknown: rewrite to be sure
  for (const FileExtentItem& item : items) {
    if (item.compression != 0) return true;
  }
  return false;
}

}  // namespace platform::btrfs
