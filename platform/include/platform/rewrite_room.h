#pragma once
#include <algorithm>
#include <cstdint>

namespace platform {

// Free space a rewrite must leave beyond the second copy of the file it writes. A copy-on-write
// file system writes the new data before it frees the old, needs new metadata for every extent on
// top, and once its metadata cannot grow even deleting a file fails; other programs keep writing
// meanwhile. 1 % of the drive scales with it; 64 MiB keeps room for a metadata chunk on any drive;
// on drives under 512 MiB the margin is an eighth of the drive, so small drives can still be worked.
constexpr uint64_t RewriteMargin(uint64_t drive_bytes) {
  constexpr uint64_t kFloor = uint64_t{64} << 20;
  return std::min(std::max(drive_bytes / 100, kFloor), drive_bytes / 8);
}

// True when a rewrite of `file_bytes` may start on a drive of `drive_bytes` with `free_bytes` free.
constexpr bool HasRoomForRewrite(uint64_t free_bytes, uint64_t drive_bytes, uint64_t file_bytes) {
  const uint64_t needed = file_bytes + RewriteMargin(drive_bytes);
  return needed >= file_bytes && free_bytes >= needed;
}

}  // namespace platform
