/*
 * Keeps trial compression results across runs in one file, keyed by volume, file number, size, and
 * write and change times. Table loads and checks the file on first use. Note collects the
 * plausible results a pass meets and marks the cache changed when one is unknown or differs. Save
 * acts only when the cache has changed: it puts the met results first, fills the room up to
 * kMaxEntries with older results of other files, writes the file whole and makes the merged list
 * the table. The file is a header of magic, version, count, body CRC-32 and a zero word, then
 * fixed entries, little-endian and sorted by key.
 */
#include "engine/trial_cache.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

constexpr char kMagic[8] = {'Q', 'B', 'T', 'R', 'I', 'A', 'L', 'S'};
constexpr uint32_t kVersion = 1;
// A trial reads at most kTrialBytes; deflate never grows them by more than a few per cent.
constexpr int64_t kLargestTrialOutput = 2 * static_cast<int64_t>(TrialCompressor::kTrialBytes);

// Whole ticks count hundreds of nanoseconds, and rest_ns % 100 keeps the extra part under one
// tick: 5 ticks with a rest of 137 give 537.
uint64_t Nanoseconds(platform::FileTime time, uint8_t rest_ns) { return time.Ticks() * 100 + rest_ns % 100; }

// Writes the low bytes of value, lowest first: 0x0102 written with 4 bytes gives 02 01 00 00.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The inverse of Put: working down from the last byte, the first byte ends up lowest.
uint64_t Take(const unsigned char* in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// A CRC-32 of the whole body. Feeding parts of at most 1 GiB keeps each length within uInt.
uint32_t Checksum(std::string_view data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: fed in parts, whatever the size.
  while (!data.empty()) {
    const size_t part = std::min<size_t>(data.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(part));
    data.remove_prefix(part);
  }
  return static_cast<uint32_t>(crc);
}

// Checks the ranges a trial can give: 1 to kTrialBytes read, no more than the file holds, and
// output from 1 to kLargestTrialOutput. Both loading and Note use this check.
bool PlausibleResult(const TrialResult& result, uint64_t size) {
  return result.bytes_read > 0 && result.bytes_read <= static_cast<int64_t>(TrialCompressor::kTrialBytes) &&
         static_cast<uint64_t>(result.bytes_read) <= size && result.trial_size > 0 &&
         result.trial_size <= kLargestTrialOutput;
}

bool KeyLess(const TrialCacheEntry& a, const TrialCacheEntry& b) { return a.key < b.key; }
// The same file in any state; entries sorted by key are sorted by file too.
bool FileLess(const TrialCacheEntry& a, const TrialCacheEntry& b) {
  return a.key.volume != b.key.volume ? a.key.volume < b.key.volume : a.key.file < b.key.file;
}

}  // namespace

// Size, write time and change time are part of the key, so any write or change of metadata gives a
// new key, and the old result is not found for it.
TrialKey TrialKey::Of(const platform::AttributeRecord& record) {
  // Kept across restarts, where the device number may not be.
  const uint64_t volume = record.volume_serial != 0 ? record.volume_serial : record.identity.volume;
  return {volume, record.identity.file, static_cast<uint64_t>(record.Size()),
          Nanoseconds(record.last_write, record.last_write_rest_ns),
          Nanoseconds(record.last_change, record.last_change_rest_ns)};
}

// The binary search needs entries_ sorted by key; loading checks this order and Save keeps it.
const TrialResult* TrialTable::Find(const TrialKey& key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const TrialCacheEntry& entry, const TrialKey& k) { return entry.key < k; });
  return it != entries_.end() && it->key == key ? &it->result : nullptr;
}

std::vector<TrialCacheEntry> ParseTrialCache(std::string_view contents, bool& valid) {
  valid = false;
  std::vector<TrialCacheEntry> entries;
  if (contents.size() < TrialCache::kHeaderBytes || std::memcmp(contents.data(), kMagic, sizeof kMagic) != 0) {
    return entries;
  }
  const auto* header = reinterpret_cast<const unsigned char*>(contents.data());
  const uint64_t count = Take(header + 12, 4);
  // The length must match the count exactly: a count of 2 needs kHeaderBytes + 2 × kEntryBytes
  // bytes, with nothing after them.
  if (Take(header + 8, 4) != kVersion || count > TrialCache::kMaxEntries ||
      contents.size() != TrialCache::kHeaderBytes + count * TrialCache::kEntryBytes ||
      Take(header + 16, 4) != Checksum(contents.substr(TrialCache::kHeaderBytes)) || Take(header + 20, 4) != 0) {
    return entries;
  }
  entries.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* in = header + TrialCache::kHeaderBytes + i * TrialCache::kEntryBytes;
    TrialCacheEntry entry;
    entry.key = {Take(in, 8), Take(in + 8, 8), Take(in + 16, 8), Take(in + 24, 8), Take(in + 32, 8)};
    entry.result = {static_cast<int64_t>(Take(in + 40, 4)), static_cast<int64_t>(Take(in + 44, 4))};
    // One implausible entry, or one not strictly above the entry before it (a repeated key
    // included), discards the whole file.
    if (!PlausibleResult(entry.result, entry.key.size) || (!entries.empty() && !(entries.back().key < entry.key))) {
      entries.clear();
      return entries;
    }
    entries.push_back(entry);
  }
  valid = true;
  return entries;
}

// Expects entries sorted by key with no repeats; otherwise the written file fails the order check
// when it is loaded.
std::string FormatTrialCache(const std::vector<TrialCacheEntry>& sorted) {
  std::string body;
  body.reserve(sorted.size() * TrialCache::kEntryBytes);
  for (const TrialCacheEntry& entry : sorted) {
    Put(body, entry.key.volume, 8);
    Put(body, entry.key.file, 8);
    Put(body, entry.key.size, 8);
    Put(body, entry.key.modified_ns, 8);
    Put(body, entry.key.changed_ns, 8);
    Put(body, static_cast<uint64_t>(entry.result.bytes_read), 4);
    Put(body, static_cast<uint64_t>(entry.result.trial_size), 4);
  }
  std::string out(kMagic, sizeof kMagic);
  Put(out, kVersion, 4);
  Put(out, sorted.size(), 4);
  Put(out, Checksum(body), 4);
  Put(out, 0, 4);
  return out + body;
}

std::shared_ptr<const TrialTable> TrialCache::Table() {
  if (!loaded_) Load();
  return table_;
}

// loaded_ is set first, so a missing or bad file is read at most once per cache.
void TrialCache::Load() {
  loaded_ = true;
  const platform::ProgramFile file = folder_.Open(kTrialCacheFileName, platform::FileAccess::kRead);
  if (file.State() == platform::FileState::kMissing) return;
  // A link, FIFO or anything else under the name is never followed, and replaced at the next save.
  changed_ = true;
  // A missing file leaves changed_ as it was. From here on, an unreadable, oversized or invalid
  // file leaves changed_ set, so the next Save writes over it.
  if (!file.Valid()) return;
  std::string contents;
  const size_t bound = kHeaderBytes + kMaxEntries * kEntryBytes;
  // One byte past the bound tells an oversized file from a full one.
  if (!file.ReadAll(bound + 1, contents) || contents.size() > bound) return;
  bool valid = false;
  std::vector<TrialCacheEntry> entries = ParseTrialCache(contents, valid);
  if (!valid) return;
  changed_ = false;
  table_ = std::make_shared<const TrialTable>(std::move(entries));
}

// met_ may hold the same key twice, and Save removes the repeats. Once met_ reaches kMaxEntries,
// further results are not kept.
void TrialCache::Note(const TrialKey& key, const TrialResult& result) {
  if (!PlausibleResult(result, key.size)) return;
  if (met_.size() >= kMaxEntries) return;
  const TrialResult* known = Table()->Find(key);
  if (known == nullptr || known->bytes_read != result.bytes_read || known->trial_size != result.trial_size) {
    changed_ = true;
  }
  met_.push_back({key, result});
}

bool TrialCache::Save() {
  // Nothing is new, so the file already matches and the met results are only forgotten.
  if (!changed_) {
    met_.clear();
    return true;
  }
  std::sort(met_.begin(), met_.end(), KeyLess);
  met_.erase(std::unique(met_.begin(), met_.end(), [](const auto& a, const auto& b) { return a.key == b.key; }),
             met_.end());
  // The results met now first; the room left goes to older ones, of files outside this pass. A
  // file met now in a new state drops its old one, which could never be asked for again.
  std::vector<TrialCacheEntry> kept = std::move(met_);
  met_.clear();
  const size_t met_count = kept.size();
  // Older entries come in key order and stop at kMaxEntries, so the ones last in key order are
  // dropped.
  for (const TrialCacheEntry& entry : table_->Entries()) {
    if (kept.size() >= kMaxEntries) break;
    // Matched by file only, and only in the met part: results met now for A and B, with a table
    // holding A in an older state and D, leave A, B and D.
    if (!std::binary_search(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(met_count), entry, FileLess)) {
      kept.push_back(entry);
    }
  }
  // Both halves are already sorted by key, so one merge sorts the whole list.
  std::inplace_merge(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(met_count), kept.end(), KeyLess);
  const bool written = folder_.Replace(kTrialCacheFileName, FormatTrialCache(kept));
  // table_ takes the merged entries even if the write failed; changed_ then stays true, so the
  // next Save tries again.
  table_ = std::make_shared<const TrialTable>(std::move(kept));
  changed_ = !written;
  return written;
}

}  // namespace engine
