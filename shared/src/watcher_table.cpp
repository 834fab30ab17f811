#include "shared/watcher_table.h"

#include <cstring>
#include <new>

#include "shared/ascii_case.h"
#include "shared/path_hash.h"

namespace shared {

namespace {

constexpr size_t kBlockShift = 21;
constexpr size_t kBlock = size_t{1} << kBlockShift;  // far above the longest entry; a large page
constexpr size_t kMaxBlocks = size_t{1} << (32 - kBlockShift);
constexpr size_t kMaxPath = 0xFFFF;
constexpr uint32_t kMaxRows = 0xFFFFFFFEu;

template <typename T>
T ReadAt(const char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

__extension__ typedef unsigned __int128 Product;

// Both halves of the full product folded together: every input bit reaches every output bit.
uint64_t Fold(uint64_t a, uint64_t b) {
  const Product product = static_cast<Product>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// The bytes of a text shorter than a word, zero-padded.
uint64_t ShortWord(std::string_view text) {
  uint64_t word = 0;
  std::memcpy(&word, text.data(), text.size());
  return word;
}

// Equal once both are lowered, eight bytes a step, the last step the last eight bytes (which may
// overlap the one before). Few instructions and no branch on the stored bytes: the processor can
// then start the next lookup's reads while this one waits for memory.
inline __attribute__((always_inline)) bool EqualLowered(std::string_view stored, std::string_view asked) {
  if (stored.size() != asked.size()) return false;
  const size_t size = asked.size();
  if (size < 8) return AsciiLowerWord(ShortWord(stored)) == AsciiLowerWord(ShortWord(asked));
  uint64_t differ = 0;
  for (size_t at = 0; at + 8 < size; at += 8) {
    differ |= AsciiLowerWord(ReadAt<uint64_t>(stored.data() + at)) ^ AsciiLowerWord(ReadAt<uint64_t>(asked.data() + at));
  }
  differ |= AsciiLowerWord(ReadAt<uint64_t>(stored.data() + size - 8)) ^ AsciiLowerWord(ReadAt<uint64_t>(asked.data() + size - 8));
  return differ == 0;
}

uint32_t TagOf(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
uint32_t PlaceOf(uint64_t key) { return static_cast<uint32_t>(key); }

}  // namespace

// The last step takes the last eight bytes, which may overlap the step before; the length, folded
// in first, keeps apart paths that would then give the same words.
uint64_t WatcherTable::KeyOf(std::string_view path) {
  constexpr uint64_t kStep = 0xE7037ED1A0B428DBULL;
  uint64_t key = 0x9E3779B97F4A7C15ULL ^ Fold(path.size(), 0xA0761D6478BD642FULL);
  uint64_t last;
  if (path.size() < 8) {
    last = ShortWord(path);
  } else {
    for (size_t at = 0; at + 8 < path.size(); at += 8) key = Fold(key ^ AsciiLowerWord(ReadAt<uint64_t>(path.data() + at)), kStep);
    last = ReadAt<uint64_t>(path.data() + path.size() - 8);
  }
  return Fold(Fold(key ^ AsciiLowerWord(last) ^ 0x8EBC6AF09C88C6E3ULL, kStep), 0x589965CC75374CC3ULL);
}

std::string_view WatcherTable::WatcherPaths(size_t row) const {
  const uint64_t ref = rows_[row].path;
  const size_t length = ref & 0xFFFF;
  if (length == 0) return {};
  const size_t offset = (ref >> 16) & (kBlock - 1);
  return {static_cast<const char*>(blocks_[ref >> (16 + kBlockShift)].data()) + offset, length};
}

WatcherTable::Entry WatcherTable::EntryAt(uint32_t ref) const {
  const char* at = static_cast<const char*>(blocks_[ref >> kBlockShift].data()) + (ref & (kBlock - 1));
  return Entry{ReadAt<uint32_t>(at), ReadAt<int32_t>(at + 4), ReadAt<int64_t>(at + 8), at[18] == kHashIsPaths,
               at[18] != kTextOnly, std::string_view(at + kEntryHeader, ReadAt<uint16_t>(at + 16))};
}

uint32_t WatcherTable::StoreEntry(uint32_t row, int32_t hash, int64_t interval, std::string_view path, bool indexed) {
  const size_t size = kEntryHeader + path.size();
  if (blocks_.empty() || kBlock - block_ends_.back() < size) {
    if (blocks_.size() == kMaxBlocks) return kNoEntry;
    platform::LargeBlock block(kBlock);
    if (block.data() == nullptr) throw std::bad_alloc();
    blocks_.push_back(std::move(block));
    block_ends_.push_back(0);
  }
  char* at = static_cast<char*>(blocks_.back().data()) + block_ends_.back();
  const auto length = static_cast<uint16_t>(path.size());
  std::memcpy(at, &row, 4);
  std::memcpy(at + 4, &hash, 4);
  std::memcpy(at + 8, &interval, 8);
  std::memcpy(at + 16, &length, 2);
  at[18] = !indexed ? kTextOnly : static_cast<int32_t>(LoweredPathHash(path)) == hash ? kHashIsPaths : 0;
  if (!path.empty()) std::memcpy(at + kEntryHeader, path.data(), path.size());
  const auto ref = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockShift) | block_ends_.back());
  block_ends_.back() += size;
  return ref;
}

void WatcherTable::Grow() {
  const size_t count = SlotCount() == 0 ? 512 : SlotCount() * 2;
  // The old index goes first: the entries alone rebuild the new one.
  slot_block_ = platform::LargeBlock();
  platform::LargeBlock fresh(count * sizeof(Slot));
  if (fresh.data() == nullptr) throw std::bad_alloc();
  slot_block_ = std::move(fresh);
  Slot* const slots = Slots();
  const uint64_t mask = count - 1;
  // Every entry has a slot: the entries, read in order, rebuild the index without the old one.
  for (size_t block = 0; block < blocks_.size(); ++block) {
    for (size_t offset = 0; offset < block_ends_[block];) {
      const auto ref = static_cast<uint32_t>((block << kBlockShift) | offset);
      const Entry entry = EntryAt(ref);
      offset += kEntryHeader + entry.path.size();
      if (!entry.indexed) continue;
      const uint64_t key = KeyOf(entry.path);
      uint64_t at = PlaceOf(key) & mask;
      while (slots[at].entry != 0) at = (at + 1) & mask;
      slots[at] = Slot{TagOf(key), ref + 1};
    }
  }
}

void WatcherTable::AddRow(std::string_view path, int32_t hash, int64_t interval) {
  if (path.size() > kMaxPath || RowCount() >= kMaxRows) return;
  if ((filled_ + 1) * 2 > SlotCount()) Grow();
  Slot* const slots = Slots();
  const uint64_t key = KeyOf(path);
  const uint32_t tag = TagOf(key);
  const uint64_t mask = SlotCount() - 1;
  uint64_t at = PlaceOf(key) & mask;
  uint32_t known = kNoEntry;
  uint32_t same_bytes = kNoEntry;
  for (; slots[at].entry != 0; at = (at + 1) & mask) {
    if (slots[at].tag != tag) continue;
    const uint32_t ref = slots[at].entry - 1;
    const Entry entry = EntryAt(ref);
    // A path met before keeps one copy of its bytes, however often it recurs.
    if (same_bytes == kNoEntry && entry.path == path) same_bytes = ref;
    // The first row of a path and hash wins, as in a scan from the first row.
    if (entry.hash == hash && EqualLowered(entry.path, path)) {
      known = ref;
      break;
    }
  }
  const auto row = static_cast<uint32_t>(RowCount());
  if (known == kNoEntry) {
    known = StoreEntry(row, hash, interval, path, true);
    if (known == kNoEntry) return;
    slots[at] = Slot{tag, known + 1};
    ++filled_;
    if (same_bytes == kNoEntry) same_bytes = known;
  } else if (same_bytes == kNoEntry && !path.empty()) {
    // A spelling not met before of a path and hash already indexed: its row keeps its own bytes,
    // in an entry the index never points at.
    same_bytes = StoreEntry(row, hash, interval, path, false);
    if (same_bytes == kNoEntry) return;
  }
  uint64_t path_ref = 0;
  if (same_bytes != kNoEntry && !path.empty()) {
    const uint64_t block = same_bytes >> kBlockShift;
    const uint64_t offset = (same_bytes & (kBlock - 1)) + kEntryHeader;
    path_ref = (block << (16 + kBlockShift)) | (offset << 16) | path.size();
  }
  rows_.push_back(Row{path_ref, interval, hash});
}

template <typename Matches>
uint32_t WatcherTable::FindEntry(uint64_t key, Matches matches) const {
  if (SlotCount() == 0) return kNoEntry;
  const Slot* const slots = Slots();
  const uint32_t tag = TagOf(key);
  const uint64_t mask = SlotCount() - 1;
  for (uint64_t at = PlaceOf(key) & mask; slots[at].entry != 0; at = (at + 1) & mask) {
    if (slots[at].tag == tag && matches(EntryAt(slots[at].entry - 1))) return slots[at].entry - 1;
  }
  return kNoEntry;
}

int64_t WatcherTable::FindRow(int32_t hash, std::string_view path) const {
  const uint32_t found = FindEntry(KeyOf(path), [&](const Entry& entry) {
    return entry.hash == hash && EqualLowered(entry.path, path);
  });
  return found == kNoEntry ? -1 : static_cast<int64_t>(EntryAt(found).row);
}

// Paths equal once lowered have the same LoweredPathHash, so of the entries of one lowered path
// only the one whose flag is set can hold the hash a scan looks for, and there is at most one: each
// hash and lowered path has one entry. The path asked about is never hashed.
bool WatcherTable::FindInterval(std::string_view path, int64_t& interval) const {
  const uint32_t found = FindEntry(KeyOf(path), [&](const Entry& entry) {
    // The plain compare first: the walk mostly asks in the spelling the path was stored in, and
    // it costs a fraction of lowering both sides, so the next lookup's reads start sooner.
    return entry.hash_is_paths && (entry.path == path || EqualLowered(entry.path, path));
  });
  if (found == kNoEntry) return false;
  interval = EntryAt(found).interval;
  return true;
}

}  // namespace shared
