#include "engine/file_decision.h"

#include <limits>

#include "engine/dscan.h"
#include "engine/refusal_log.h"
#include "engine/watcher_interval.h"
#include "shared/ascii_case.h"

namespace engine {

namespace {

using platform::FILE_ATTRIBUTE_COMPRESSED;
using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_OFFLINE;
using platform::FILE_ATTRIBUTE_SYSTEM;
using platform::FILE_ATTRIBUTE_TEMPORARY;

bool Get(const std::atomic<bool>& flag) { return flag.load(std::memory_order_relaxed); }
void Add(std::atomic<int64_t>& counter, int64_t value) { counter.fetch_add(value, std::memory_order_relaxed); }

// The tests an uncompressed file passes before it is tried or compressed, cheapest first: the size
// needs no name, and most files of a disk end there. The decision and the trial workers ask the
// same, so the workers try exactly the files the decision will want. `extra_listed` and
// `seldom_used` are asked only when the tests before have not ruled the file out.
template <typename ExtraListed, typename SeldomUsed>
bool WorthCompressing(std::string_view path, int64_t on_disk, int64_t cluster, bool smart_file, ExtraListed extra_listed,
                      SeldomUsed seldom_used) {
  if (on_disk <= 2 * cluster) return false;
  // Lowered in place into a buffer kept from file to file: no allocation per file.
  thread_local std::string name;
  name.assign(ExtractFileName(path));
  for (char& c : name) c = shared::AsciiLower(c);
  if (IsSystemFileName(name)) return false;
  if (!smart_file) return true;
  const std::string_view extension = ExtractFileExt(name);
  return !HasPoorlyCompressingExtension(extension) && !extra_listed(extension) && seldom_used();
}

// Start and Cancel change the pass flags together under the hold, so they are read under it too.
// A cancelled pass stays cancelled until the cycle has wound it up, even if Start came meanwhile.
bool Stretching(DScan& scan) {
  // An analysis pass answers without the lock: a clear StretchMode is the answer whatever the
  // other flag says, so there is no pair to read together.
  if (!Get(scan.StretchMode)) return false;
  const auto hold = scan.Hold();
  return Get(scan.StretchMode) && !Get(scan.CancelRequested);
}

// The line of a stretch action the file was decided for, written under the hold only while the
// stretch still runs: a Cancel during the file's measuring or trial stops the action, and every
// action line comes before Cancel's lines and their totals.
bool LogIfStillStretching(DScan& scan, std::string_view action, const std::string& path, std::string_view reason) {
  const auto hold = scan.Hold();
  if (!Get(scan.StretchMode) || Get(scan.CancelRequested)) return false;
  scan.WriteLog(action, path, reason);
  return true;
}

}  // namespace

int64_t FileDecision::ClusterSize(DScan& scan, const std::string& path, uint64_t volume) {
  if (!volume_cached_ || volume != cached_volume_) {
    volume_cached_ = true;
    cached_volume_ = volume;
    platform::DiskGeometry geometry;
    // On failure the previous volume's values stay.
    if (files_.GetDiskFreeSpace(path, geometry)) {
      scan.SectorsPerCluster = geometry.sectors_per_cluster;
      scan.BytesPerSector = geometry.bytes_per_sector;
    }
  }
  return static_cast<int64_t>(scan.SectorsPerCluster) * scan.BytesPerSector;
}

void FileDecision::FolderAhead(DScan& scan, const std::string& folder, const std::string& next_folder) {
  if (!Get(scan.TryFile) || action_ == StretchAction::kDecompressAll) {
    // Trials switched off during the pass: what the workers prepared is not wanted.
    trials_.DropAll();
    return;
  }
  // What the decision below looks at before it tries a file, taken now by value: the workers ask
  // it while the engine may change its options, and a file they misjudge is only tried later.
  struct Steps {
    bool preserve_system;
    bool smart_file;
    bool use_velnor;
    int64_t cluster;
    platform::FileTime now;
    std::shared_ptr<const ExtensionList> extensions;
    const shared::WatcherTable* table;
  };
  int64_t cluster = static_cast<int64_t>(scan.SectorsPerCluster) * scan.BytesPerSector;
  platform::DiskGeometry geometry;
  // Before the pass has measured a volume; the engine's own figures wait for its first file.
  if (cluster <= 0 && files_.GetDiskFreeSpace(folder, geometry)) {
    cluster = static_cast<int64_t>(geometry.sectors_per_cluster) * geometry.bytes_per_sector;
  }
  const Steps steps{Get(scan.PreserveSystem),
                    Get(scan.SmartFile),
                    Get(scan.UseVelnor),
                    cluster,
                    scan.Clock().SystemTimeAsFileTime(),
                    scan.ExtraExtensions.load(),
                    scan.Watcher.load(std::memory_order_acquire)};
  trials_.BeginFolder(folder, next_folder, scan.Priority(), [steps](const std::string& path, const platform::AttributeRecord& record) {
    const uint32_t attributes = record.attributes;
    if ((attributes & (FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY |
                       FILE_ATTRIBUTE_COMPRESSED)) ||
        (steps.preserve_system && (attributes & FILE_ATTRIBUTE_SYSTEM))) {
      return false;
    }
    // Before a volume is measured no size rules a file out.
    const int64_t on_disk =
        steps.cluster > 0 ? RoundUpToClusters(record.Size(), steps.cluster) : std::numeric_limits<int64_t>::max();
    return WorthCompressing(
        path, on_disk, steps.cluster, steps.smart_file,
        [&](std::string_view extension) { return steps.extensions->Contains(extension); },
        [&] {
          const int64_t use_days = UseDays(WatcherInterval(steps.table, steps.use_velnor, path));
          return JudgeUse(steps.use_velnor && steps.table != nullptr, use_days, AgeUnits(steps.now, record.last_access))
              .seldom_used;
        });
  }, [&scan] {
    return Get(scan.Paused) || Get(scan.CancelRequested) || scan.Terminated();
  });
}

FileDecider::Outcome FileDecision::Decide(DScan& scan, const std::string& path, const platform::DirEntry& entry) {
  entry_ = &entry;
  changed_ = false;
  Measured file;
  if (!files_.ReadEntryAttributes(path, entry, file.record)) return Outcome::kExamined;
  // Another name of a file already met: it was counted and decided under that name.
  if (!scan.LinkedFiles.FirstMeeting(file.record)) return Outcome::kSkipped;
  const uint32_t attributes = file.record.attributes;
  if ((attributes & (FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY)) ||
      (Get(scan.PreserveSystem) && (attributes & FILE_ATTRIBUTE_SYSTEM))) {
    return Outcome::kSkipped;
  }
  file.cluster = ClusterSize(scan, path, entry.volume);
  // No volume measured yet: rounding would divide by zero, so the file is passed over uncounted.
  if (file.cluster <= 0) return Outcome::kSkipped;

  Add(scan.AllFilesCount, 1);
  const bool compressed = (attributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
  int64_t compressed_size = 0;
  if (compressed) {
    Add(scan.CompressedFilesCount, 1);
    compressed_size = files_.CompressedSize(path);
    file.compressed_size_known = compressed_size >= 0;
    if (!file.compressed_size_known) Add(scan.UnmeasuredCompressedFiles, 1);
  }
  file.size = file.record.Size();
  Add(scan.AllFilesSize, file.size);
  file.on_disk = RoundUpToClusters(file.size, file.cluster);
  Add(scan.FilesSizeOnDisk, file.on_disk);
  // An unmeasurable compressed size counts as the plain on-disk size rather than as nothing.
  file.actual = compressed && file.compressed_size_known ? RoundUpToClusters(compressed_size, file.cluster) : file.on_disk;

  const shared::WatcherTable* table = scan.Watcher.load(std::memory_order_acquire);
  const bool use_velnor = Get(scan.UseVelnor);
  const uint32_t age = AgeUnits(scan.Clock().SystemTimeAsFileTime(), file.record.last_access);
  const int64_t use_days = UseDays(WatcherInterval(table, use_velnor, path));
  file.use = JudgeUse(use_velnor && table != nullptr, use_days, age);
  file.stretch = Stretching(scan);

  // Only this thread adds to SavedSpace, so its growth over the decision is this file's share.
  const int64_t saved_before = scan.SavedSpace.load(std::memory_order_relaxed);
  if (action_ == StretchAction::kDecompressAll) {
    if (compressed) DecompressOnRequest(scan, path, file);
  } else if (compressed) {
    DecideCompressed(scan, path, file);
  } else {
    DecideUncompressed(scan, path, file);
  }
  Add(scan.RealFilesSizeOnDisk, file.actual);
  if (action_ == StretchAction::kJudge && Get(scan.DefragmentAny) && file.stretch && Stretching(scan)) {
    Defragment(scan, path, file.record, "Defragment by request");
  }
  if (listener_ != nullptr) {
    listener_->FileCounted(
        {path, file.size, file.on_disk, file.actual, scan.SavedSpace.load(std::memory_order_relaxed) - saved_before});
  }
  return Outcome::kExamined;
}

void FileDecision::DecideCompressed(DScan& scan, const std::string& path, const Measured& file) {
  if (!Get(scan.DecompWorthy)) return;
  // Two independent tests on the values as met: a file can be decompressed, and listed, twice.
  if (file.use.frequently_used) {
    if (!file.stretch) {
      scan.CandidateFiles.push_back(path);
    } else if (LogIfStillStretching(scan, "Decompress", path, "Frequently used")) {
      Decompress(scan, path, file.record);
      if (Get(scan.Defragment)) Defragment(scan, path, file.record, "Defragment after decompression");
    }
  }
  if (file.compressed_size_known && file.actual >= file.size) {
    if (!file.stretch) {
      scan.CandidateFiles.push_back(path);
    } else if (LogIfStillStretching(scan, "Decompress", path, "Too small file")) {
      Decompress(scan, path, file.record);
      if (Get(scan.Defragment)) Defragment(scan, path, file.record, "Defragment after decompress");
    }
  }
}

void FileDecision::DecideUncompressed(DScan& scan, const std::string& path, const Measured& file) {
  if (!WorthCompressing(
          path, file.on_disk, file.cluster, Get(scan.SmartFile),
          [&](std::string_view extension) { return scan.ExtraExtensions.load()->Contains(extension); },
          [&] { return file.use.seldom_used; })) {
    return;
  }
  const bool try_file = Get(scan.TryFile);
  TrialResult trial;
  if (try_file && (!trials_.Trial(path, file.record, trial) || !TrialPays(file.on_disk, trial.trial_size, trial.bytes_read))) {
    return;
  }
  if (!file.stretch) {
    scan.CandidateFiles.push_back(path);
    Add(scan.SavedSpace, try_file ? file.on_disk - file.on_disk * trial.trial_size / trial.bytes_read : file.on_disk / 2);
    return;
  }
  if (!LogIfStillStretching(scan, "Compress", path, "Seldom used")) return;
  changed_ = true;
  LogIfRefused(scan, path, files_.SetCompression(path, file.record, true));
  platform::AttributeRecord after;
  if (!files_.ReadAttributes(path, after) || !(after.attributes & FILE_ATTRIBUTE_COMPRESSED)) return;
  const int64_t new_compressed = files_.CompressedSize(path);
  // Without a measurement nothing is known to be saved, and nothing is undone either.
  if (new_compressed < 0) {
    Add(scan.UnmeasuredCompressions, 1);
    return;
  }
  const int64_t new_actual = RoundUpToClusters(new_compressed, file.cluster);
  if (after.Size() > new_actual) {
    Add(scan.SavedSpace, after.Size() - new_actual);
    if (Get(scan.Defragment)) Defragment(scan, path, file.record, "Defragment after compression");
  } else {
    // The undoing of a compression that did not pay is part of it, even when a Cancel came.
    scan.WriteLog("Decompress", path, "Not advantageously");
    Decompress(scan, path, after);
    if (Get(scan.Defragment)) Defragment(scan, path, file.record, "Defragment after decompression");
  }
}

void FileDecision::DecompressOnRequest(DScan& scan, const std::string& path, const Measured& file) {
  if (!file.stretch || !LogIfStillStretching(scan, "Decompress", path, "By request")) return;
  Decompress(scan, path, file.record);
  if (Get(scan.Defragment)) Defragment(scan, path, file.record, "Defragment after decompression");
}

void FileDecision::Decompress(DScan& scan, const std::string& path, const platform::AttributeRecord& record) {
  changed_ = true;
  LogIfRefused(scan, path, files_.SetCompression(path, record, false));
}

void FileDecision::Defragment(DScan& scan, const std::string& path, const platform::AttributeRecord& record,
                              std::string_view reason) {
  defragmenter_.DefragmentFile(scan, path, record, reason, {entry_, !changed_});
  scan.Defragmenting.store(false, std::memory_order_relaxed);
}

}  // namespace engine
