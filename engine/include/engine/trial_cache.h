#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/trial_compression.h"
#include "platform/attribute_record.h"
#include "platform/program_folder.h"

namespace engine {

inline constexpr const char* kTrialCacheFileName = "Quobran.trials";

// One state of one file: the same key means the same bytes. The change time is set by the
// system on every write and every change of the other times, so a file rewritten and given its
// old modification time back still gets a new key.
struct TrialKey {
  uint64_t volume = 0;  // the volume's lasting number where known, so a restart keeps the cache
  uint64_t file = 0;
  uint64_t size = 0;
  uint64_t modified_ns = 0;  // since 1601
  uint64_t changed_ns = 0;

  static TrialKey Of(const platform::AttributeRecord& record);
  friend auto operator<=>(const TrialKey&, const TrialKey&) = default;
};

struct TrialCacheEntry {
  TrialKey key;
  TrialResult result;
};

// The trial results of earlier passes, sorted by key; read-only once made, so the trial workers
// can search it while the engine collects new results.
class TrialTable {
 public:
  TrialTable() = default;
  explicit TrialTable(std::vector<TrialCacheEntry> sorted) : entries_(std::move(sorted)) {}
  const TrialResult* Find(const TrialKey& key) const;
  const std::vector<TrialCacheEntry>& Entries() const { return entries_; }

 private:
  std::vector<TrialCacheEntry> entries_;
};

// The file's form: a header (magic, version, entry count, CRC-32 of the entries), then the
// entries in ascending key order, every number little-endian. Anything else under the name
// (another version, a wrong length or checksum, keys out of order, a result no trial can give)
// is taken as no cache at all and replaced at the next save.
std::vector<TrialCacheEntry> ParseTrialCache(std::string_view contents, bool& valid);
std::string FormatTrialCache(const std::vector<TrialCacheEntry>& sorted);

// Trial results kept from run to run in the state folder. The entries met in the latest passes
// are kept first; the bound keeps the file and its copy in memory at 12 MiB each, within the
// command line tool's memory ceiling, and still covers a tree of about half a million files, as
// only files above two clusters are tried. Engine thread only, but for Table's snapshots.
class TrialCache {
 public:
  static constexpr size_t kMaxEntries = 262144;
  static constexpr size_t kEntryBytes = 48;
  static constexpr size_t kHeaderBytes = 24;

  explicit TrialCache(platform::ProgramFolder folder) : folder_(std::move(folder)) {}

  // Loaded on first use.
  std::shared_ptr<const TrialTable> Table();
  // A result the engine used, from this cache or from a trial: kept at the next save.
  void Note(const TrialKey& key, const TrialResult& result);
  // Writes the cache when this pass met anything it did not hold, or left anything out.
  bool Save();

 private:
  void Load();

  platform::ProgramFolder folder_;
  bool loaded_ = false;
  std::shared_ptr<const TrialTable> table_ = std::make_shared<const TrialTable>();
  std::vector<TrialCacheEntry> met_;
  bool changed_ = false;
};

}  // namespace engine
