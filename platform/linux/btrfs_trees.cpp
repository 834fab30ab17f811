/*
 * Reads btrfs trees through the TREE_SEARCH_V2 ioctl. SearchTree pages through a key range batch
 * by batch, in one buffer per thread, and hands each item to a visitor. ReadInodeExtents turns a
 * file's data items into FileExtentItem records. DiskBytes and Fragments then reduce those records
 * to disk usage and to physically contiguous runs in cluster units. ReadUsageBitmap walks the
 * free-space tree, numbers the clusters of all block groups end to end, and clears the bit of
 * every free cluster, so set bits mark used ones.
 */
#include "btrfs_trees.h"

#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace platform::btrfs {

namespace {

// Bytes of item data the kernel may fill per call; every bounds check below measures against it.
constexpr size_t kSearchBufferBytes = 256 * 1024;
// No item is larger than a leaf (at most 64 KiB): a batch that leaves more room than that unused
// was not cut short for room, so the range is exhausted and no further call is needed.
constexpr size_t kLargestAnswer = sizeof(btrfs_ioctl_search_header) + 64 * 1024;

// One buffer per thread for every search: a file's extents are then asked for without setting up
// a quarter mebibyte each time. Left unfilled: only what the kernel writes is read.
btrfs_ioctl_search_args_v2* SearchArgs() {
  // Held in uint64_t units so the args struct is suitably aligned; the +1 rounds the division up.
  // A visitor must not start another search on the same thread, since that would overwrite the
  // buffer its item data points into.
  thread_local const std::unique_ptr<uint64_t[]> storage(
      new uint64_t[(sizeof(btrfs_ioctl_search_args_v2) + kSearchBufferBytes) / sizeof(uint64_t) + 1]);
  return reinterpret_cast<btrfs_ioctl_search_args_v2*>(storage.get());
}

// Items and headers sit at arbitrary byte offsets in the buffer, so values are copied out rather
// than read through a cast pointer.
template <typename T>
T Load(const uint8_t* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// One item as found: `data` points into the thread's search buffer and is valid only until the
// next batch is fetched.
struct SearchItem {
  uint64_t objectid;
  uint32_t type;
  uint64_t offset;
  const uint8_t* data;
  uint32_t length;
};

// Runs a tree search over [min, max] keys, calling `visit` for every item, batch after batch.
template <typename Visit>
bool SearchTree(int fd, btrfs_ioctl_search_key key, Visit visit) {
  auto* args = SearchArgs();
  for (;;) {
    args->key = key;
    // Asks for as many items as fit; the kernel writes back the number it actually returned.
    args->key.nr_items = UINT32_MAX;
    args->buf_size = kSearchBufferBytes;
    // Any failure ends the search with false, though items already visited stay visited.
    if (ioctl(fd, BTRFS_IOC_TREE_SEARCH_V2, args) != 0) return false;
    if (args->key.nr_items == 0) return true;
    const auto* buffer = reinterpret_cast<const uint8_t*>(args->buf);
    size_t position = 0;
    btrfs_ioctl_search_header last{};
    for (uint32_t i = 0; i < args->key.nr_items; ++i) {
      // Each header and its data must lie inside the buffer; otherwise the search fails rather
      // than reading past it.
      if (position + sizeof(btrfs_ioctl_search_header) > kSearchBufferBytes) return false;
      const auto header = Load<btrfs_ioctl_search_header>(buffer + position);
      position += sizeof header;
      if (position + header.len > kSearchBufferBytes) return false;
      visit(SearchItem{header.objectid, header.type, header.offset, buffer + position, header.len});
      position += header.len;
      last = header;
    }
    // For example, if 100,000 of 262,144 bytes are used, 162,144 remain, which is more than the
    // header plus 64 KiB, so the kernel had nothing more to give.
    if (kSearchBufferBytes - position >= kLargestAnswer) return true;
    // Continue after the last key seen.
    key.min_objectid = last.objectid;
    key.min_type = last.type;
    key.min_offset = last.offset + 1;
    // Keys order by (objectid, type, offset), so an offset at its maximum carries into the type.
    // For example, (X, 108, UINT64_MAX) continues at (X, 109, 0).
    if (last.offset == UINT64_MAX) {
      key.min_offset = 0;
      // A type past 255 carries into the objectid; at the largest possible key nothing can follow.
      if (++key.min_type > 255) {
        key.min_type = 0;
        if (key.min_objectid == UINT64_MAX) return true;
        ++key.min_objectid;
      }
    }
    // Carrying past the last requested objectid means the range is done.
    if (key.min_objectid > key.max_objectid) return true;
  }
}

}  // namespace

// Looks up the open file's inode number and reads its items from the subvolume holding `fd`.
bool ReadFileExtents(int fd, std::vector<FileExtentItem>& items) {
  struct stat st {};
  return fstat(fd, &st) == 0 && ReadInodeExtents(fd, st.st_ino, items);
}

bool ReadInodeExtents(int fd, uint64_t inode, std::vector<FileExtentItem>& items) {
  btrfs_ioctl_search_key key{};
  key.tree_id = 0;  // the subvolume of `fd`
  key.min_objectid = key.max_objectid = inode;
  key.min_type = key.max_type = BTRFS_EXTENT_DATA_KEY;
  key.min_offset = 0;
  key.max_offset = UINT64_MAX;
  key.min_transid = 0;
  key.max_transid = UINT64_MAX;
  items.clear();
  // Bytes of the header that inline and regular items share; inline data follows directly after
  // it.
  constexpr size_t kHeader = offsetof(btrfs_file_extent_item, disk_bytenr);
  return SearchTree(fd, key, [&](const SearchItem& found) {
    // Skips items of other keys and items too short to hold the shared header.
    if (found.type != BTRFS_EXTENT_DATA_KEY || found.objectid != inode || found.length < kHeader) return;
    FileExtentItem item;
    item.file_offset = found.offset;
    item.compression = found.data[offsetof(btrfs_file_extent_item, compression)];
    item.type = found.data[offsetof(btrfs_file_extent_item, type)];
    // Inline data is stored in the item after the header; ram_bytes gives its length in the file.
    if (item.type == BTRFS_FILE_EXTENT_INLINE) {
      item.inline_bytes = found.length - kHeader;
      item.num_bytes = Load<uint64_t>(found.data + offsetof(btrfs_file_extent_item, ram_bytes));
    } else if (found.length >= sizeof(btrfs_file_extent_item)) {
      item.disk_bytenr = Load<uint64_t>(found.data + offsetof(btrfs_file_extent_item, disk_bytenr));
      item.disk_num_bytes = Load<uint64_t>(found.data + offsetof(btrfs_file_extent_item, disk_num_bytes));
      item.extent_offset = Load<uint64_t>(found.data + offsetof(btrfs_file_extent_item, offset));
      item.num_bytes = Load<uint64_t>(found.data + offsetof(btrfs_file_extent_item, num_bytes));
    }
    items.push_back(item);
  });
}

// A file that references one extent from several items, for instance after a partial overwrite,
// counts that extent's full disk_num_bytes once. Two items on bytenr X of a 256 KiB extent add 256
// KiB, not 512 KiB.
int64_t DiskBytes(const std::vector<FileExtentItem>& items) {
  std::set<uint64_t> counted;
  int64_t bytes = 0;
  for (const FileExtentItem& item : items) {
    if (item.type == BTRFS_FILE_EXTENT_INLINE) {
      bytes += static_cast<int64_t>(item.inline_bytes);
    } else if (item.disk_bytenr != 0 && counted.insert(item.disk_bytenr).second) {
      bytes += static_cast<int64_t>(item.disk_num_bytes);
    }
  }
  return bytes;
}

// Merges consecutive items whose disk start equals the previous item's disk end. With 4096-byte
// clusters, file bytes 0–8191 at disk 1,048,576 (plain) end at 1,056,768. A next item for file
// bytes 8192–16383 starting there extends the same fragment, whose next_file_cluster becomes 4.
std::vector<FileExtent> Fragments(const std::vector<FileExtentItem>& items, uint64_t cluster_size) {
  std::vector<FileExtent> fragments;
  if (cluster_size == 0) return fragments;
  uint64_t run_end = 0;
  bool in_run = false;
  for (const FileExtentItem& item : items) {
    // Holes and inline data have no disk place; they are skipped without ending the current run.
    if (item.type == BTRFS_FILE_EXTENT_INLINE || item.disk_bytenr == 0) continue;
    // A compressed extent is read whole; a plain one only for the part the file uses.
    const bool compressed = item.compression != 0;
    const uint64_t start = compressed ? item.disk_bytenr : item.disk_bytenr + item.extent_offset;
    const uint64_t length = compressed ? item.disk_num_bytes : item.num_bytes;
    // Rounded up, so a file end at 10,000 bytes with 4096-byte clusters gives cluster 3.
    const uint64_t file_end_cluster = (item.file_offset + item.num_bytes + cluster_size - 1) / cluster_size;
    if (in_run && start == run_end) {
      fragments.back().next_file_cluster = file_end_cluster;
    } else {
      fragments.push_back(FileExtent{file_end_cluster, start / cluster_size});
    }
    run_end = start + length;
    in_run = true;
  }
  return fragments;
}

// In the free-space tree, info items give a block group (objectid = start, offset = length),
// extent items give free ranges the same way, and bitmap items cover `offset` bytes from objectid.
bool ReadUsageBitmap(int fd, uint64_t cluster_size, VolumeBitmap& bitmap) {
  if (cluster_size == 0) return false;
  btrfs_ioctl_search_key key{};
  key.tree_id = BTRFS_FREE_SPACE_TREE_OBJECTID;
  key.min_objectid = 0;
  key.max_objectid = UINT64_MAX;
  key.min_type = BTRFS_FREE_SPACE_INFO_KEY;
  key.max_type = BTRFS_FREE_SPACE_BITMAP_KEY;
  key.min_offset = 0;
  key.max_offset = UINT64_MAX;
  key.min_transid = 0;
  key.max_transid = UINT64_MAX;
  struct Range {
    uint64_t start, length;
  };
  std::map<uint64_t, uint64_t> groups;  // start -> length
  std::vector<Range> free_ranges;
  const bool read = SearchTree(fd, key, [&](const SearchItem& item) {
    if (item.type == BTRFS_FREE_SPACE_INFO_KEY) {
      groups[item.objectid] = item.offset;
    } else if (item.type == BTRFS_FREE_SPACE_EXTENT_KEY) {
      free_ranges.push_back({item.objectid, item.offset});
    } else if (item.type == BTRFS_FREE_SPACE_BITMAP_KEY) {
      // One bit per cluster-sized unit, set for free space.
      const uint64_t units = item.offset / cluster_size;
      // Stops at the covered units or at the end of the item's bytes, whichever comes first.
      for (uint64_t unit = 0; unit < units && unit / 8 < item.length; ++unit) {
        if (item.data[unit / 8] & (1u << (unit % 8))) free_ranges.push_back({item.objectid + unit * cluster_size, cluster_size});
      }
    }
  });
  // Without block-group info items there is no layout to number clusters by.
  if (!read || groups.empty()) return false;
  std::map<uint64_t, uint64_t> first_cluster;  // group start -> its first cluster in the bitmap
  uint64_t clusters = 0;
  // Block groups are laid end to end, so disk gaps between them take no bits. For example, with
  // 4096-byte clusters, a 1 GiB group starts at cluster 0 and the next group at 262,144.
  for (const auto& [start, length] : groups) {
    first_cluster[start] = clusters;
    clusters += length / cluster_size;
  }
  bitmap.starting_cluster = 0;
  bitmap.cluster_count = clusters;
  // Every cluster starts as used; only free ranges clear bits.
  bitmap.bits.assign((clusters + 7) / 8, 0xFF);
  for (const Range& range : free_ranges) {
    // The group holding a range is the last one starting at or before it; a range before the first
    // group is ignored.
    auto group = groups.upper_bound(range.start);
    if (group == groups.begin()) continue;
    --group;
    const uint64_t base = first_cluster[group->first] + (range.start - group->first) / cluster_size;
    // Rounds the range down to whole clusters and clips it to the bitmap's end.
    const uint64_t end = std::min(base + range.length / cluster_size, clusters);
    for (uint64_t cluster = base; cluster < end; ++cluster) {
      bitmap.bits[cluster / 8] &= static_cast<uint8_t>(~(1u << (cluster % 8)));
    }
  }
  return true;
}

}  // namespace platform::btrfs
