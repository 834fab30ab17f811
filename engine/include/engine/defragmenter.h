#pragma once
#include <string>
#include <vector>
#include <string_view>

#include "platform/attribute_record.h"
#include "platform/defrag_volume.h"
#include "platform/file_system.h"

namespace engine {

class DScan;

// What a caller of the defragmenter knows of the file beyond its path; it lets a file that needs
// nothing be told without opening the volume or the file.
struct KnownFile {
  const platform::DirEntry* entry = nullptr;  // its entry in the folder being listed
  bool record_current = false;                // nothing has changed it since the record was read
};

// Moves a fragmented file, whole, into the first free area of its volume that is large enough,
// then puts the file's times back from the record the engine read before it changed the file.
// The usage map is read once per pass and volume, not per file: a pass over many unfragmented
// files then costs an extent query each.
class Defragmenter {
 public:
  static constexpr size_t kGrowth = 8000;

  Defragmenter(platform::FileSystem& files, platform::DefragVolume& volume) : files_(files), volume_(volume) {}

  void DefragmentFile(DScan& scan, const std::string& path, const platform::AttributeRecord& record,
                      std::string_view reason, KnownFile known = {});

  // Bytes of the usage bitmap are eight clusters each; the first run of `needed_clusters` free
  // bytes wins. Returns the index of its first byte, or -1.
  static int64_t FindFreeArea(const std::vector<uint8_t>& bitmap_bytes, uint64_t needed_clusters);

 private:
  // True for a file of at most one extent whose times are still the record's: moving nothing and
  // writing back the times it has, the whole procedure would leave it exactly as it is.
  bool NeedsNothing(const DScan& scan, const platform::DirEntry* entry, const platform::AttributeRecord& current,
                    const platform::AttributeRecord& record);
  bool ReadExtents(uint64_t needed_clusters, std::vector<platform::FileExtent>& extents);
  bool ReadBitmap(const platform::DiskGeometry& geometry, platform::VolumeBitmap& bitmap);
  // The usage map of the open volume for this pass: read at its first need, then kept current with
  // the moves the pass makes. Null when it cannot be read (that too is kept for the pass).
  const platform::VolumeBitmap* PassBitmap(const DScan& scan, const platform::DiskGeometry& geometry);
  void RecordMove(const std::vector<platform::FileExtent>& from, uint64_t to_cluster, uint64_t clusters);

  struct KeptBitmap {
    bool valid = false;
    uint64_t pass = 0;
    uint64_t volume = 0;
    bool readable = false;
    platform::VolumeBitmap bitmap;
  };

  platform::FileSystem& files_;
  platform::DefragVolume& volume_;
  KeptBitmap kept_;
  std::vector<platform::FileExtent> entry_extents_;  // kept between files, so its room is kept too
};

}  // namespace engine
