/*
 * An in-memory file system and defrag volume. FakeFileSystem keeps files by path behind a mutex
 * and records every compression change it is asked for. FakeDefragVolume answers bitmap and extent
 * requests from its public fields and records buffer sizes, moves and restored times. Both check
 * room with the platform's HasRoomForRewrite against their own geometry, so a test fills the drive
 * by changing geometry fields.
 */
#include "fake_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/rewrite_room.h"

namespace testing_support {

FakeFileSystem::File& FakeFileSystem::Add(const std::string& path, int64_t size, uint32_t attributes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // operator[] keeps an existing entry: adding the same path again resets only its attributes and
  // size, not its contents or the sizes set before.
  File& file = files[path];
  file.record.attributes = attributes;
  file.record.SetSize(size);
  return file;
}

bool FakeFileSystem::ReadAttributes(const std::string& path, platform::AttributeRecord& record) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files.find(path);
  if (found == files.end()) return false;
  record = found->second.record;
  return true;
}

int64_t FakeFileSystem::CompressedSize(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files.find(path);
  // Also -1 when the test marks sizes as needing privilege, which is how a plain user sees them.
  if (found == files.end() || found->second.size_needs_privilege) return -1;
  return found->second.compressed_size;
}

bool FakeFileSystem::GetDiskFreeSpace(const std::string&, platform::DiskGeometry& out) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Calls are counted even when the test makes them fail.
  ++geometry_calls;
  if (geometry_fails) return false;
  out = geometry;
  return true;
}

platform::ChangeOutcome FakeFileSystem::SetCompression(const std::string& path, const platform::AttributeRecord& record,
                                                       bool compress) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files.find(path);
  platform::ChangeOutcome outcome = platform::ChangeOutcome::kOther;
  if (found != files.end()) {
    File& file = found->second;
    // With the default geometry, 8 sectors of 512 bytes give 4096-byte clusters.
    const uint64_t cluster = uint64_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
    // Compressing always needs room. Decompressing needs room only when the compressed size is
    // unknown or below the logical size.
    const bool rewrite = compress || file.compressed_size < 0 || file.compressed_size < file.record.Size();
    // The checks run in order: a set refusal wins over lack of room, and lack of room wins over a
    // missing size after compression.
    if (file.refusal != platform::ChangeOutcome::kDone) {
      outcome = file.refusal;
    } else if (rewrite && !platform::HasRoomForRewrite(geometry.free_clusters * cluster, geometry.total_clusters * cluster,
                                                        static_cast<uint64_t>(file.record.Size()))) {
      outcome = platform::ChangeOutcome::kNoRoom;
    } else if (compress && file.size_after_compression < 0) {
      outcome = platform::ChangeOutcome::kOther;
    } else {
      outcome = platform::ChangeOutcome::kDone;
      if (compress) {
        file.record.attributes |= platform::FILE_ATTRIBUTE_COMPRESSED;
        file.compressed_size = file.size_after_compression;
      } else {
        // Decompressing clears the flag but leaves compressed_size as it was.
        file.record.attributes &= ~platform::FILE_ATTRIBUTE_COMPRESSED;
      }
    }
  }
  // Every call is recorded, including unknown paths and refusals, with the caller's record rather
  // than the stored one.
  changes.push_back({path, compress, record, outcome});
  return outcome;
}

int64_t FakeFileSystem::ReadFileStart(const std::string& path, char* buffer, size_t size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files.find(path);
  if (found == files.end()) return -1;
  // At most the file's contents are copied, with no terminator: asking for 512 bytes of a 100-byte
  // file copies and returns 100.
  const size_t bytes = std::min(size, found->second.contents.size());
  std::memcpy(buffer, found->second.contents.data(), bytes);
  return static_cast<int64_t>(bytes);
}

bool FakeDefragVolume::OpenVolume(const std::string&) {
  ++volume_opens;
  // Every attempt is counted, and the volume counts as open only when has_volume allows it.
  volume_open = has_volume;
  return has_volume;
}

platform::RequestStatus FakeDefragVolume::GetEntryExtents(const platform::DirEntry& entry,
                                                          const platform::AttributeRecord&,
                                                          std::vector<platform::FileExtent>& out) {
  // With entry_extents off, the request fails without being recorded.
  if (!entry_extents) return platform::RequestStatus::kFailed;
  entry_extents_requests.push_back(entry.name);
  const auto found = extents.find(entry.name);
  if (found == extents.end()) return platform::RequestStatus::kFailed;
  out = found->second;
  return platform::RequestStatus::kOk;
}

bool FakeDefragVolume::FreeSpace(platform::DiskGeometry& out) {
  out = geometry;
  return true;
}

bool FakeDefragVolume::TotalPhysicalMemory(uint64_t& bytes) {
  bytes = memory;
  return !memory_fails;
}

platform::RequestStatus FakeDefragVolume::GetVolumeBitmap(size_t buffer_size, platform::VolumeBitmap& bitmap) {
  bitmap_requests.push_back(buffer_size);
  if (bitmap_fails) return platform::RequestStatus::kFailed;
  // Each byte stands for eight clusters starting from cluster 0, so the default 64 bytes answer
  // for 512 clusters once the buffer holds the header plus 64.
  if (platform::kBitmapAnswerHeader + bitmap_bytes.size() > buffer_size) return platform::RequestStatus::kMoreData;
  bitmap.starting_cluster = 0;
  bitmap.cluster_count = bitmap_bytes.size() * 8;
  bitmap.bits = bitmap_bytes;
  return platform::RequestStatus::kOk;
}

bool FakeDefragVolume::OpenFile(const std::string& path) {
  if (extents.count(path) == 0) return false;
  open_file_ = path;
  file_open = true;
  return true;
}

platform::RequestStatus FakeDefragVolume::GetFileExtents(size_t buffer_size, std::vector<platform::FileExtent>& out) {
  extents_requests.push_back(buffer_size);
  if (extents_fail) return platform::RequestStatus::kFailed;
  const auto& file_extents = extents[open_file_];
  // The buffer must hold the header and one record per extent; with three extents it needs the
  // header plus three per-extent sizes.
  const size_t needed = platform::kExtentsAnswerHeader + file_extents.size() * platform::kExtentsAnswerPerExtent;
  if (needed > buffer_size) return platform::RequestStatus::kMoreData;
  out = file_extents;
  return platform::RequestStatus::kOk;
}

platform::ChangeOutcome FakeDefragVolume::MoveFile(uint64_t volume_cluster, uint32_t cluster_count) {
  const uint64_t cluster = uint64_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
  // Only accepted moves are recorded, each against the file last opened.
  if (move_refusal != platform::ChangeOutcome::kDone) return move_refusal;
  if (!platform::HasRoomForRewrite(geometry.free_clusters * cluster, geometry.total_clusters * cluster,
                                   cluster_count * cluster)) {
    return platform::ChangeOutcome::kNoRoom;
  }
  moves.push_back({open_file_, volume_cluster, cluster_count});
  return platform::ChangeOutcome::kDone;
}

void FakeDefragVolume::RestoreTimes(const std::string& path, const platform::AttributeRecord&) {
  restored.push_back(path);
}

}  // namespace testing_support
