/*
 * Moves a file whose clusters lie in several extents into one free run on its volume, after checks
 * that it needs moving and that there is room. DefragmentFile rereads the file's attributes unless
 * told they are current, and stops when its times are unchanged and it holds at most one cluster
 * or one extent. Otherwise it opens the volume, sizes the file in clusters and looks for a free
 * run in the volume's bitmap. That bitmap is read once per pass and volume and kept in kept_; a
 * successful move updates it in place, and a refused one marks it stale.
 */
#include "engine/defragmenter.h"

#include "engine/dscan.h"
#include "engine/refusal_log.h"

namespace engine {

namespace {

// Whole sectors, then whole clusters: 4097 bytes with 512-byte sectors give 9 sectors, and with 8
// sectors per cluster 2 clusters.
uint64_t DivideRoundingUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// Closes what the call opened, whichever way it ends.
class OpenedVolume {
 public:
  explicit OpenedVolume(platform::DefragVolume& volume) : volume_(volume) {}
  // The file is closed before the volume, and only once FileOpened has been called after OpenFile
  // succeeded.
  ~OpenedVolume() {
    if (file_open_) volume_.CloseFile();
    volume_.CloseVolume();
  }
  void FileOpened() { file_open_ = true; }

 private:
  platform::DefragVolume& volume_;
  bool file_open_ = false;
};

}  // namespace

// Each zero byte counts as one step of a run, and the caller multiplies the returned byte index by
// 8 to get a cluster. For bytes {FF,00,00,FF,00,00,00} and 3 needed, the run at 1 breaks at 3, the
// one at 4 reaches 3, and 4 is returned (cluster 32). No run long enough gives -1.
int64_t Defragmenter::FindFreeArea(const std::vector<uint8_t>& bitmap_bytes, uint64_t needed_clusters) {
  uint64_t run = 0;
  size_t run_start = 0;
  for (size_t i = 0; i < bitmap_bytes.size(); ++i) {
    if (bitmap_bytes[i] != 0) {
      run = 0;
      continue;
    }
    if (run == 0) run_start = i;
    if (++run >= needed_clusters) return static_cast<int64_t>(run_start);
  }
  return -1;
}

bool Defragmenter::ReadBitmap(const platform::DiskGeometry& geometry, platform::VolumeBitmap& bitmap) {
  // The first guess is one bit per cluster plus 24 bytes; it grows by kGrowth on each kMoreData
  // until the call succeeds or fails.
  size_t buffer_size = geometry.total_clusters / 8 + 24;
  for (;;) {
    switch (volume_.GetVolumeBitmap(buffer_size, bitmap)) {
      case platform::RequestStatus::kOk: return true;
      case platform::RequestStatus::kMoreData: buffer_size += kGrowth; break;
      case platform::RequestStatus::kFailed: return false;
    }
  }
}

bool Defragmenter::ReadExtents(uint64_t needed_clusters, std::vector<platform::FileExtent>& extents) {
  // The same growth loop as ReadBitmap, starting at the needed cluster count plus 20.
  size_t buffer_size = needed_clusters + 20;
  for (;;) {
    switch (volume_.GetFileExtents(buffer_size, extents)) {
      case platform::RequestStatus::kOk: return true;
      case platform::RequestStatus::kMoreData: buffer_size += kGrowth; break;
      case platform::RequestStatus::kFailed: return false;
    }
  }
}

const platform::VolumeBitmap* Defragmenter::PassBitmap(const DScan& scan, const platform::DiskGeometry& geometry) {
  const uint64_t volume = volume_.VolumeIdentity();
  // A failed read is kept as well: until the pass or volume changes or kept_.valid is cleared,
  // this returns null without reading again.
  if (!kept_.valid || kept_.pass != scan.PassNumber || kept_.volume != volume) {
    kept_.valid = true;
    kept_.pass = scan.PassNumber;
    kept_.volume = volume;
    kept_.bitmap = {};
    kept_.readable = ReadBitmap(geometry, kept_.bitmap);
  }
  return kept_.readable ? &kept_.bitmap : nullptr;
}

void Defragmenter::RecordMove(const std::vector<platform::FileExtent>& from, uint64_t to_cluster, uint64_t clusters) {
  std::vector<uint8_t>& bits = kept_.bitmap.bits;
  const uint64_t first = kept_.bitmap.starting_cluster;
  auto mark = [&](uint64_t cluster, uint64_t count, bool used) {
    for (uint64_t c = cluster; c < cluster + count; ++c) {
      // Clusters outside the kept map are passed over.
      if (c < first || (c - first) / 8 >= bits.size()) continue;
      const auto bit = static_cast<uint8_t>(1u << ((c - first) % 8));
      bits[(c - first) / 8] = used ? (bits[(c - first) / 8] | bit) : (bits[(c - first) / 8] & ~bit);
    }
  };
  // The clusters left behind become free, those moved to are taken.
  uint64_t file_cluster = 0;
  // An extent's length is its next_file_cluster less the previous one's: extents (100, next 3) and
  // (500, next 5) free 100..102 and 500..501.
  for (const platform::FileExtent& extent : from) {
    mark(extent.volume_cluster, extent.next_file_cluster - file_cluster, false);
    file_cluster = extent.next_file_cluster;
  }
  mark(to_cluster, clusters, true);
}

bool Defragmenter::NeedsNothing(const DScan& scan, const platform::DirEntry* entry,
                                const platform::AttributeRecord& current, const platform::AttributeRecord& record) {
  const bool same_times = current.creation == record.creation && current.last_access == record.last_access &&
                          current.last_write == record.last_write &&
                          current.last_access_rest_ns == record.last_access_rest_ns &&
                          current.last_write_rest_ns == record.last_write_rest_ns;
  // Changed times mean the file was changed after the walk measured it, so it is looked at anew.
  if (!same_times) return false;
  // Every extent holds at least one cluster: no more than one cluster allocated, no more than one
  // extent. The walk measured the cluster of this file's volume just before.
  const int64_t cluster = static_cast<int64_t>(scan.SectorsPerCluster) * scan.BytesPerSector;
  if (current.allocated >= 0 && cluster > 0 && current.allocated <= cluster) return true;
  return entry != nullptr &&
         volume_.GetEntryExtents(*entry, current, entry_extents_) == platform::RequestStatus::kOk &&
         entry_extents_.size() <= 1;
}

void Defragmenter::DefragmentFile(DScan& scan, const std::string& path, const platform::AttributeRecord& record,
                                  std::string_view reason, KnownFile known) {
  platform::AttributeRecord current = record;
  if (!known.record_current && !(known.entry != nullptr ? files_.ReadEntryAttributes(path, *known.entry, current)
                                                          : files_.ReadAttributes(path, current))) {
    return;
  }
  if (NeedsNothing(scan, known.entry, current, record)) return;
  if (!volume_.OpenVolume(path)) return;
  {
    OpenedVolume opened(volume_);
    platform::DiskGeometry geometry;
    // A zero sector or cluster size would divide by zero below.
    if (!volume_.FreeSpace(geometry) || geometry.bytes_per_sector == 0 || geometry.sectors_per_cluster == 0) return;
    int64_t size = current.Size();
    if (current.attributes & platform::FILE_ATTRIBUTE_COMPRESSED) {
      const int64_t compressed = files_.CompressedSize(path);
      if (compressed >= 0) size = compressed;  // unknown: the logical size asks for more, never less
    }
    const uint64_t needed = DivideRoundingUp(DivideRoundingUp(static_cast<uint64_t>(size), geometry.bytes_per_sector),
                                             geometry.sectors_per_cluster);
    // Strictly more free clusters than the file needs.
    if (geometry.free_clusters <= needed) return;
    uint64_t memory = 0;
    // Two thirds of memory must reach needed/8 bytes: 8,000,000 clusters ask for 1,000,000 bytes.
    if (!volume_.TotalPhysicalMemory(memory) || memory / 3 * 2 < needed / 8) return;
    const platform::VolumeBitmap* bitmap = PassBitmap(scan, geometry);
    if (bitmap == nullptr) return;
    if (!volume_.OpenFile(path)) return;
    opened.FileOpened();
    std::vector<platform::FileExtent> extents;
    if (!ReadExtents(needed, extents)) return;
    // A file already in one extent is left alone and logs nothing.
    if (extents.size() > 1) {
      const int64_t area = FindFreeArea(bitmap->bits, needed);
      if (area >= 0) {
        scan.Defragmenting.store(true, std::memory_order_relaxed);
        const platform::ChangeOutcome moved = volume_.MoveFile(static_cast<uint64_t>(area) * 8, static_cast<uint32_t>(needed));
        if (moved == platform::ChangeOutcome::kDone) {
          RecordMove(extents, static_cast<uint64_t>(area) * 8, needed);
          scan.WriteLog("Defragmented ", path, reason);
        } else {
          // The kept map may be what misled the move (other writers, our own compressions): the
          // next file reads it anew.
          kept_.valid = false;
        }
        LogIfRefused(scan, path, moved);
      }
    }
  }
  // Reached only when no check inside the block returned early; Defragmenting, set just before a
  // move, is cleared here.
  volume_.RestoreTimes(path, record);
  scan.Defragmenting.store(false, std::memory_order_relaxed);
}

}  // namespace engine
