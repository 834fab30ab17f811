#include "shared/watcher_table.h"

#include <cstring>

#include "shared/ascii_case.h"

namespace shared {

namespace {

constexpr size_t kPathBlockShift = 20;
constexpr size_t kPathBlock = size_t{1} << kPathBlockShift;  // far above the longest path
constexpr size_t kMaxPath = 0xFFFF;
constexpr uint32_t kMaxRows = 0xFFFFFFFEu;

__extension__ typedef unsigned __int128 Product;

// Both halves of the full product folded together: every input bit reaches every output bit.
uint64_t Fold(uint64_t a, uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Eight bytes lowered at once: 0x20 is added to each byte from 'A' to 'Z', nothing else changes.
uint64_t LowerWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t seven_bits = word & ~kHigh;
  const uint64_t above_z = seven_bits + kOnes * (0x7F - 'Z');
  const uint64_t from_a = seven_bits + kOnes * (0x80 - 'A');
  const uint64_t upper = (from_a ^ above_z) & ~word & kHigh;
  return word | (upper >> 2);
}

bool EqualLowered(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // stored paths are lower-case already
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

uint64_t WatcherTable::KeyOf(std::string_view path) {
  constexpr uint64_t kStep = 0xE7037ED1A0B428DBULL;
  uint64_t key = 0x9E3779B97F4A7C15ULL ^ Fold(path.size(), 0xA0761D6478BD642FULL);
  size_t at = 0;
  for (; at + 8 <= path.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, path.data() + at, 8);
    key = Fold(key ^ LowerWord(word), kStep);
  }
  uint64_t tail = 0;
  if (at < path.size()) std::memcpy(&tail, path.data() + at, path.size() - at);
  return Fold(Fold(key ^ LowerWord(tail) ^ 0x8EBC6AF09C88C6E3ULL, kStep), 0x589965CC75374CC3ULL);
}

std::string_view WatcherTable::WatcherPaths(size_t row) const {
  const uint64_t ref = rows_[row].path;
  const size_t length = ref & 0xFFFF;
  if (length == 0) return {};
  const size_t offset = (ref >> 16) & (kPathBlock - 1);
  return {path_blocks_[ref >> (16 + kPathBlockShift)].get() + offset, length};
}

uint64_t WatcherTable::StorePath(std::string_view path) {
  if (path.empty()) return 0;
  if (path_blocks_.empty() || kPathBlock - block_used_ < path.size()) {
    path_blocks_.push_back(std::make_unique_for_overwrite<char[]>(kPathBlock));
    block_used_ = 0;
  }
  std::memcpy(path_blocks_.back().get() + block_used_, path.data(), path.size());
  const uint64_t ref = (static_cast<uint64_t>(path_blocks_.size() - 1) << (16 + kPathBlockShift)) |
                       (static_cast<uint64_t>(block_used_) << 16) | path.size();
  block_used_ += path.size();
  return ref;
}

void WatcherTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  const uint64_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.row == 0) continue;
    uint64_t at = slot.key & mask;
    while (slots_[at].row != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void WatcherTable::AddRow(std::string_view path, int32_t hash, int64_t interval) {
  if (path.size() > kMaxPath || RowCount() >= kMaxRows) return;
  if ((filled_ + 1) * 2 > slots_.size()) Grow();
  const uint64_t key = KeyOf(path);
  const uint64_t mask = slots_.size() - 1;
  uint64_t at = key & mask;
  bool known = false;
  bool have_bytes = false;
  uint64_t path_ref = 0;
  for (; slots_[at].row != 0; at = (at + 1) & mask) {
    if (slots_[at].key != key) continue;
    const uint32_t row = slots_[at].row - 1;
    // A path met before keeps one copy of its bytes, however often it recurs.
    if (!have_bytes && WatcherPaths(row) == path) {
      have_bytes = true;
      path_ref = rows_[row].path;
    }
    // The first row of a path and hash wins, as in a scan from the first row.
    if (slots_[at].hash == hash && EqualLowered(WatcherPaths(row), path)) {
      known = true;
      break;
    }
  }
  if (!have_bytes) path_ref = StorePath(path);
  if (!known) {
    slots_[at] = Slot{key, hash, static_cast<uint32_t>(RowCount() + 1)};
    ++filled_;
  }
  rows_.push_back(Row{path_ref, interval, hash});
}

uint32_t WatcherTable::FindSlotRow(int32_t hash, std::string_view lowered_path, uint64_t key) const {
  if (slots_.empty()) return 0;
  const uint64_t mask = slots_.size() - 1;
  for (uint64_t at = key & mask; slots_[at].row != 0; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.key == key && slot.hash == hash && EqualLowered(WatcherPaths(slot.row - 1), lowered_path)) return slot.row;
  }
  return 0;
}

int64_t WatcherTable::FindRow(int32_t hash, std::string_view lowered_path) const {
  return FindRow(hash, lowered_path, KeyOf(lowered_path));
}

int64_t WatcherTable::FindRow(int32_t hash, std::string_view lowered_path, uint64_t key) const {
  const uint32_t row = FindSlotRow(hash, lowered_path, key);
  return static_cast<int64_t>(row) - 1;
}

bool WatcherTable::FindInterval(int32_t hash, std::string_view lowered_path, uint64_t key, int64_t& interval) const {
  const uint32_t row = FindSlotRow(hash, lowered_path, key);
  if (row == 0) return false;
  interval = rows_[row - 1].interval;
  return true;
}

}  // namespace shared
