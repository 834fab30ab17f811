#include "watcher/save_monitor_data.h"

#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/data_file.h"
#include "platform/program_folder.h"
#include "shared/path_hash.h"
#include "shared/use_data_file.h"
#include "shared/use_data_stream.h"
#include "watcher/hash_index_file.h"
#include "watcher/least_recently_used.h"

namespace watcher {

namespace {

// Where the first record of each of the table's (hash, path) lies in the use data, as a scan from
// the first record finds it. Only the table's paths are kept, so this stays as small as the table
// however large the use data is. Keys view the table's paths.
class FirstRecords {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Want(int32_t hash, std::string_view path) { first_.emplace(Key{hash, path}, kNone); }
  // Notes a record at `offset` when it is the first of a wanted path.
  void Meet(int32_t hash, std::string_view path, size_t offset) {
    const auto found = first_.find(Key{hash, path});
    if (found != first_.end() && found->second == kNone) found->second = offset;
  }
  size_t Find(int32_t hash, std::string_view path) const {
    const auto found = first_.find(Key{hash, path});
    return found == first_.end() ? kNone : found->second;
  }

 private:
  struct Key {
    int32_t hash;
    std::string_view path;
    bool operator==(const Key&) const = default;
  };
  struct KeyHasher {
    size_t operator()(const Key& key) const {
      return std::hash<std::string_view>{}(key.path) ^ (static_cast<size_t>(static_cast<uint32_t>(key.hash)) * 0x9E3779B97F4A7C15ULL);
    }
  };
  std::unordered_map<Key, size_t, KeyHasher> first_;
};

bool Storable(const std::string& path) { return !path.empty() && path.size() <= shared::kMaxRecordPath; }

// A table entry's interval field holds a time, not an interval, until the second use.
int64_t IntervalOf(int64_t mean_interval, int64_t use_count) { return use_count < 2 ? 1 : mean_interval; }

// Keeps the use data file as `Morvast.velnr.old`, one generation, replacing whatever that name
// stands for (a link there is replaced itself, never followed).
bool KeepAsOld(const std::string& data_path) {
  std::string name;
  const platform::ProgramFolder folder = platform::ProgramFolder::Containing(data_path, name);
  return folder.Rename(name, name + ".old");
}

}  // namespace

UseDataFiles UseDataFilesIn(const std::string& program_directory) {
  return UseDataFiles{program_directory + shared::kUseDataFileName, program_directory + shared::kHashIndexFileName};
}

SaveResult SaveMonitorData(const UseTable& table, const UseDataFiles& files, size_t max_content) {
  HashIndexFile index(files.index_path);
  if (index.state() == HashIndexFile::State::kUnavailable) return SaveResult::kIndexUnavailable;
  const auto count = static_cast<size_t>(table.EntryCount());
  size_t growth = 0;
  for (size_t i = 0; i < count; ++i) {
    if (Storable(table.Paths()[i])) growth += shared::UseRecordSize(table.Paths()[i].size());
  }
  // Room for the stored records and this save's own, so the content is never moved while it grows.
  shared::UseData data = shared::ReadUseData(files.data_path, max_content, max_content + growth);
  // Rewriting a file we could not read would throw its records away.
  if (data.source == shared::UseDataSource::kUnreadable) return SaveResult::kDataUnreadable;
  std::string& content = data.content;

  FirstRecords first;
  for (size_t i = 0; i < count; ++i) {
    const std::string& path = table.Paths()[i];
    if (Storable(path)) first.Want(static_cast<int32_t>(shared::PathHash(path)), path);
  }
  {
    shared::UseRecordReader reader(content);
    shared::UseRecord record;
    while (reader.Next(record)) first.Meet(record.PathHash, record.Path, record.Offset);
  }

  for (size_t i = 0; i < count; ++i) {
    const std::string& path = table.Paths()[i];
    const UseEntry& entry = table.Entries()[i];
    if (!Storable(path)) continue;
    const auto hash = static_cast<int32_t>(shared::PathHash(path));
    // A hash the index does not hold has no record to look for.
    const size_t offset = index.Contains(hash) ? first.Find(hash, path) : FirstRecords::kNone;
    if (offset != FirstRecords::kNone) {
      shared::UseRecord record;
      shared::ReadUseRecordAt(content, offset, record);
      const int64_t uses = entry.UseCount;
      const int64_t stored_uses = record.UseCount;
      record.MeanInterval = WeightedMean(IntervalOf(entry.MeanInterval, uses), uses,
                                         IntervalOf(record.MeanInterval, stored_uses), stored_uses);
      record.LastUse = entry.LastUse;
      record.UseCount = static_cast<int64_t>(static_cast<uint64_t>(uses) + static_cast<uint64_t>(stored_uses));
      shared::OverwriteUseValues(content, record);
      continue;
    }
    index.Add(hash);
    first.Meet(hash, path, content.size());
    shared::AppendUseRecord(content, shared::UseRecord{path, hash, entry.LastUse,
                                                       IntervalOf(entry.MeanInterval, entry.UseCount), entry.UseCount});
  }
  // At the bound the oldest uses make room for the new ones. Their hashes stay in the index: a hash
  // without its record only costs a search at a later save.
  DropLeastRecentlyUsed(content, max_content);

  // The index first: a hash without its record costs a scan later, a record without its hash
  // would get a twin at the next save.
  if (!index.Commit()) return SaveResult::kWriteFailed;
  const std::optional<std::string> stream = shared::DeflateUseData(content);
  if (!stream) return SaveResult::kWriteFailed;
  // A file of another format, or one that does not decode, may be a newer program's: its records
  // are not ours to drop for good.
  if (data.source == shared::UseDataSource::kRead && !data.tagged && !KeepAsOld(files.data_path)) {
    return SaveResult::kWriteFailed;
  }
  if (!platform::ReplaceWholeFile(files.data_path, *stream)) return SaveResult::kWriteFailed;
  return SaveResult::kSaved;
}

}  // namespace watcher
