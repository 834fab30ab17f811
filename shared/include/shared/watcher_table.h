#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/large_blocks.h"
#include "shared/chunked_array.h"

namespace shared {

// The use statistics the compressor loads from the watcher's data file: three parallel columns,
// WatcherPaths, WatcherHashes and WatcherIntervals, one row per record in file order. Published to
// the engine as one object, so it never sees paths without their hashes and intervals.
//
// Held compactly, since a data file may hold millions of records: 24 bytes per row, and for each
// distinct stored hash and path an entry (its first row, hash, interval and the path's bytes,
// which the later rows of that path share) in blocks that never move, and 16 to 32 bytes of index.
class WatcherTable {
 public:
  // Appends a row. A path is at most 65,535 bytes, like a record's; a longer one, a row past
  // four thousand million or an entry past 4 GiB of them is not added.
  void AddRow(std::string_view path, int32_t hash, int64_t interval);

  // The number of texts in WatcherPaths.
  size_t RowCount() const { return rows_.size(); }
  std::string_view WatcherPaths(size_t row) const;
  int32_t WatcherHashes(size_t row) const { return rows_[row].hash; }
  int64_t WatcherIntervals(size_t row) const { return rows_[row].interval; }

  // The row a scan from the first would find: stored hash equal to `hash` and path equal once
  // both are lower-cased; -1 when none.
  int64_t FindRow(int32_t hash, std::string_view path) const;
  // The interval of the row a scan from the first would find for `path` in any case: stored hash
  // equal to the lowered path's PathHash and the same path once both are lowered. False when
  // there is no such row.
  bool FindInterval(std::string_view path, int64_t& interval) const;
  // Where a path is filed: a 64-bit hash of the path lower-cased (done here, so any spelling of a
  // path gives its lowered form's key), eight bytes a step.
  static uint64_t KeyOf(std::string_view path);

 private:
  // Only the first row of each stored hash and lowered path has an entry and a slot: later ones
  // are never found. A slot is eight bytes, eight to a cache line: its place comes from the key's
  // low half and its tag from the high one, so a probe compares 64 bits of key in one line. A tag
  // match leads straight to the entry, where the hash, the path and the interval lie together:
  // a lookup reads two places. At most half the slots are filled. Slots and entries lie in large
  // blocks, where a random read costs less.
  struct Slot {
    uint32_t tag;
    uint32_t entry;  // the entry's place plus one, 0 = empty: a fresh block is an empty index
  };
  static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;  // no entry's place: (block, offset) never is
  // An entry: row (uint32), hash (int32), interval (int64), path length (uint16), whether the hash
  // is the lowered path's LoweredPathHash (uint8), path bytes. That flag is the same for every
  // spelling of the path, so FindInterval never hashes the path it is asked about.
  static constexpr size_t kEntryHeader = 4 + 4 + 8 + 2 + 1;
  struct Entry {
    uint32_t row;
    int32_t hash;
    int64_t interval;
    bool hash_is_paths;
    bool indexed;  // false: only the bytes of a row's other spelling, never a lookup's answer
    std::string_view path;
  };
  platform::LargeBlock slot_block_;
  size_t filled_ = 0;
  Slot* Slots() const { return static_cast<Slot*>(slot_block_.data()); }
  size_t SlotCount() const { return slot_block_.size() / sizeof(Slot); }
  // The three columns side by side, so reading a row is one place.
  struct Row {
    uint64_t path = 0;  // block (high), offset, length (low 16 bits)
    int64_t interval = 0;
    int32_t hash = 0;
  };
  ChunkedArray<Row> rows_;
  std::vector<platform::LargeBlock> blocks_;
  std::vector<size_t> block_ends_;  // bytes used in each block

  Entry EntryAt(uint32_t ref) const;
  // Appends an entry; kNoEntry when the blocks are full.
  uint32_t StoreEntry(uint32_t row, int32_t hash, int64_t interval, std::string_view path, bool indexed);
  // The flag byte of an entry.
  static constexpr char kHashIsPaths = 1;
  static constexpr char kTextOnly = 2;
  // The first entry filed under `key` that `matches`, or kNoEntry.
  template <typename Matches>
  uint32_t FindEntry(uint64_t key, Matches matches) const;
  void Grow();
};

}  // namespace shared
