#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "shared/chunked_array.h"

namespace shared {

// The use statistics the compressor loads from the watcher's data file: three parallel columns,
// WatcherPaths, WatcherHashes and WatcherIntervals, one row per record in file order. Published to
// the engine as one object, so it never sees paths without their hashes and intervals.
//
// Held compactly, since a data file may hold millions of records: 24 bytes per row plus
// each distinct path's bytes once, in blocks that never move.
class WatcherTable {
 public:
  // Appends a row. A path is at most 65,535 bytes, like a record's; a longer one, or a row past
  // four thousand million, is not added.
  void AddRow(std::string_view path, int32_t hash, int64_t interval);

  // The number of texts in WatcherPaths.
  size_t RowCount() const { return rows_.size(); }
  std::string_view WatcherPaths(size_t row) const;
  int32_t WatcherHashes(size_t row) const { return rows_[row].hash; }
  int64_t WatcherIntervals(size_t row) const { return rows_[row].interval; }

  // The row a scan from the first would find: stored hash equal to `hash` and path equal once
  // both are lower-cased (`lowered_path` already is); -1 when none.
  int64_t FindRow(int32_t hash, std::string_view lowered_path) const;
  int64_t FindRow(int32_t hash, std::string_view lowered_path, uint64_t key) const;
  // The interval of that row; false when there is no such row.
  bool FindInterval(int32_t hash, std::string_view lowered_path, uint64_t key, int64_t& interval) const;
  // Where a lowered path is filed; callers that lower a path byte by byte can build it on the way.
  static uint64_t KeyStep(uint64_t key, unsigned char byte) { return (key ^ byte) * 0x100000001B3ULL; }
  static constexpr uint64_t kKeyStart = 0xCBF29CE484222325ULL;
  static uint64_t KeyOf(std::string_view lowered_path);

 private:
  // Only the first row of each stored hash and lowered path has a slot: later ones are never found.
  struct Slot {
    uint32_t tag = 0;  // high half of the key, so most probes end without touching the row
    uint32_t row = 0;  // row plus one; 0 = empty
  };
  std::vector<Slot> slots_;
  size_t filled_ = 0;
  // The three columns side by side, so a lookup reads one place for a row.
  struct Row {
    uint64_t path = 0;  // block (high), offset, length (low 16 bits)
    int64_t interval = 0;
    int32_t hash = 0;
  };
  ChunkedArray<Row> rows_;
  std::vector<std::unique_ptr<char[]>> path_blocks_;
  size_t block_used_ = 0;

  uint64_t StorePath(std::string_view path);
  bool RowMatches(uint32_t row, int32_t hash, std::string_view lowered_path) const;
  // The matching row plus one, or 0.
  uint32_t FindSlotRow(int32_t hash, std::string_view lowered_path, uint64_t key) const;
  void Grow();
};

}  // namespace shared
