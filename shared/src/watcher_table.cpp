#include "shared/watcher_table.h"

#include <cstring>

#include "shared/ascii_case.h"

namespace shared {

namespace {

constexpr size_t kPathBlockShift = 20;
constexpr size_t kPathBlock = size_t{1} << kPathBlockShift;  // far above the longest path
constexpr size_t kMaxPath = 0xFFFF;
constexpr uint32_t kMaxRows = 0xFFFFFFFEu;

uint64_t LoweredKey(std::string_view path) {
  uint64_t key = WatcherTable::kKeyStart;
  for (const char c : path) key = WatcherTable::KeyStep(key, static_cast<unsigned char>(AsciiLower(c)));
  return key;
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

uint64_t WatcherTable::KeyOf(std::string_view lowered_path) {
  uint64_t key = kKeyStart;
  for (const char c : lowered_path) key = KeyStep(key, static_cast<unsigned char>(c));
  return key;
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

bool WatcherTable::RowMatches(uint32_t row, int32_t hash, std::string_view lowered_path) const {
  return rows_[row - 1].hash == hash && EqualLowered(WatcherPaths(row - 1), lowered_path);
}

void WatcherTable::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  const uint64_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.row == 0) continue;
    uint64_t at = LoweredKey(WatcherPaths(slot.row - 1)) & mask;
    while (slots_[at].row != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

void WatcherTable::AddRow(std::string_view path, int32_t hash, int64_t interval) {
  if (path.size() > kMaxPath || RowCount() >= kMaxRows) return;
  if ((filled_ + 1) * 2 > slots_.size()) Grow();
  const uint64_t key = LoweredKey(path);
  const auto tag = static_cast<uint32_t>(key >> 32);
  const uint64_t mask = slots_.size() - 1;
  uint64_t at = key & mask;
  bool known = false;
  bool have_bytes = false;
  uint64_t path_ref = 0;
  for (; slots_[at].row != 0; at = (at + 1) & mask) {
    if (slots_[at].tag != tag) continue;
    const uint32_t row = slots_[at].row - 1;
    // A path met before keeps one copy of its bytes, however often it recurs.
    if (!have_bytes && WatcherPaths(row) == path) {
      have_bytes = true;
      path_ref = rows_[row].path;
    }
    // The first row of a path and hash wins, as in a scan from the first row.
    if (rows_[row].hash == hash && EqualLowered(WatcherPaths(row), path)) {
      known = true;
      break;
    }
  }
  if (!have_bytes) path_ref = StorePath(path);
  if (!known) {
    slots_[at] = Slot{tag, static_cast<uint32_t>(RowCount() + 1)};
    ++filled_;
  }
  rows_.push_back(Row{path_ref, interval, hash});
}

uint32_t WatcherTable::FindSlotRow(int32_t hash, std::string_view lowered_path, uint64_t key) const {
  if (slots_.empty()) return 0;
  const auto tag = static_cast<uint32_t>(key >> 32);
  const uint64_t mask = slots_.size() - 1;
  for (uint64_t at = key & mask; slots_[at].row != 0; at = (at + 1) & mask) {
    if (slots_[at].tag == tag && RowMatches(slots_[at].row, hash, lowered_path)) return slots_[at].row;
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
