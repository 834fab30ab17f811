// The decision on single files, on a fake volume whose sizes, times and refusals are exact.
#include "engine/file_decision.h"

#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dscan.h"
#include "engine_harness.h"
#include "fake_volume.h"
#include "shared/ascii_case.h"
#include "shared/path_hash.h"

namespace {

using platform::FILE_ATTRIBUTE_COMPRESSED;
using platform::FILE_ATTRIBUTE_NORMAL;
using platform::FILE_ATTRIBUTE_OFFLINE;
using platform::FILE_ATTRIBUTE_SYSTEM;
using platform::FILE_ATTRIBUTE_TEMPORARY;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::FakeFileSystem;

// The clock's time, set in the second field of a FileTime. AddFile sets the last access 46 per age
// unit below it, so an age of 100 units puts it 4600 below.
constexpr uint32_t kNowHigh = 46 * 1000;

// One engine, never started: the test thread plays the engine thread.
class DecisionTest : public testing::Test {
 protected:
  // Fixes the clock's time and points the scan at the log, so Events() can read what each decision
  // wrote.
  DecisionTest() {
    clock_.SetSystemTime(platform::FileTime{0, kNowHigh});
    scan_.LogFile = log_.get();
  }

  // The last-write time is fixed so that a test can check that a change leaves it as it was.
  FakeFileSystem::File& AddFile(const std::string& path, int64_t size, uint32_t attributes = FILE_ATTRIBUTE_NORMAL,
                                uint32_t age_units = 100) {
    FakeFileSystem::File& file = files_.Add(path, size, attributes);
    file.record.last_access = platform::FileTime{0, kNowHigh - 46 * age_units};
    file.record.last_write = platform::FileTime{123, 456};
    return file;
  }

  // The entry always claims a normal file, so any compression a decision sees comes from the fake
  // file system's record. The volume number picks which geometry the decision uses.
  engine::FileDecider::Outcome Decide(const std::string& path, uint64_t volume = 1) {
    platform::DirEntry entry{path.substr(path.rfind('/') + 1), FILE_ATTRIBUTE_NORMAL, volume};
    return decision_.Decide(scan_, path, entry);
  }

  std::vector<std::string> Events() const { return testing_support::ReadLogEvents(dir_.path() + "log"); }

  // Rows are keyed by the path's hash cast to int32. The scan is given the table's address, and
  // the UseVelnor setting decides whether it is read.
  void UseTable(const std::vector<std::pair<std::string, int64_t>>& rows) {
    for (const auto& [path, interval] : rows) {
      table_.AddRow(path, static_cast<int32_t>(shared::PathHash(path)), interval);
    }
    scan_.Watcher.store(&table_);
  }

  // Members are built in declaration order: dir_ before the log opened in it, the file system and
  // volume before the defragmenter and the decision that take them, and the clock, dispatcher and
  // decision before the scan that is given them.
  testing_support::TempDir dir_;
  testing_support::FakeClock clock_;
  platform::QueuedDispatcher dispatcher_;
  FakeFileSystem files_;
  testing_support::FakeDefragVolume volume_;
  engine::Defragmenter defragmenter_{files_, volume_};
  engine::FileDecision decision_{files_, defragmenter_};
  std::unique_ptr<engine::ActivityLog> log_ = engine::ActivityLog::Open(dir_.path() + "log", true, clock_);
  engine::DScan scan_{{clock_, dispatcher_, decision_}};
  shared::WatcherTable table_;
};

// With 4096-byte clusters, 8192 bytes fill two clusters and are left alone, while 8193 bytes take
// three (12288) and are compressed. The saving is the size minus the compressed size rounded up to
// clusters: 8193 - 4096.
TEST_F(DecisionTest, OnlyFilesOfThreeClustersOrMoreAreCompressed) {
  scan_.StretchMode = true;
  AddFile("/v/two", 8192).size_after_compression = 100;
  AddFile("/v/three", 8193).size_after_compression = 100;
  Decide("/v/two");
  Decide("/v/three");
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/three|Seldom used"));
  EXPECT_EQ(scan_.SavedSpace, 8193 - 4096);
  EXPECT_EQ(scan_.AllFilesCount, 2);
  EXPECT_EQ(scan_.FilesSizeOnDisk, 8192 + 12288);
  EXPECT_EQ(scan_.RealFilesSizeOnDisk, 8192 + 12288);  // as met, before the change
  ASSERT_EQ(files_.changes.size(), 1u);
  // The compression must keep the last-write time that AddFile set.
  EXPECT_EQ(files_.changes[0].record.last_write, (platform::FileTime{123, 456}));
}

// The three system-file names, in any case and with other text around them, are never compressed,
// even with SmartFile off. Extensions on the fixed or default extra list, matched without regard
// to case, are left alone only when SmartFile is on. Unlisted ones such as .txt and .img are
// compressed.
TEST_F(DecisionTest, SystemNamesAlwaysAndListedExtensionsWithSmartFileAreLeftAlone) {
  scan_.StretchMode = true;
  struct Case {
    const char* name;
    bool smart_file;
    bool compressed;
  } cases[] = {
      {"Pagefile.sys", false, false}, {"MyNtldr.bak", false, false},  {"hiberfil.sys.old", false, false},
      {"photo.JPG", true, false},     {"backup.tar.gz", true, false}, {"notes.gzip", true, false},
      {"photo.JPG", false, true},     {"notes.txt", true, true},      {"backup.tar.XZ", true, false},
      {"film.mkv", true, false},      {"film.mkv", false, true},      {"disk.img", true, true},
  };
  for (const Case& c : cases) {
    // The folder depends on SmartFile, so the photo.JPG and film.mkv cases under the two settings
    // are separate files.
    const std::string path = std::string("/v/") + (c.smart_file ? "smart/" : "plain/") + c.name;
    AddFile(path, 100000).size_after_compression = 1000;
    scan_.SmartFile = c.smart_file;
    Decide(path);
    // A compression shows as exactly one recorded change. The list is cleared for the next case.
    EXPECT_EQ(files_.changes.size() == 1, c.compressed) << c.name;
    files_.changes.clear();
  }
}

// The user's list replaces the default extras; the fixed sixteen stay whatever it holds.
TEST_F(DecisionTest, ReplacedExtraListDecidesBesideTheFixedOne) {
  scan_.StretchMode = true;
  scan_.SmartFile = true;
  // Storing a list in ExtraExtensions replaces the defaults. .txt is now skipped, .xz from the
  // defaults is compressed again, .jpg stays skipped by the fixed list, and .text is not .txt.
  scan_.ExtraExtensions.store(std::make_shared<const engine::ExtensionList>(engine::ParseExtensionList("txt")));
  const std::pair<const char*, bool> cases[] = {
      {"/v/notes.txt", false}, {"/v/photo.jpg", false}, {"/v/backup.xz", true}, {"/v/notes.text", true}};
  for (const auto& [path, compressed] : cases) {
    AddFile(path, 100000).size_after_compression = 1000;
    Decide(path);
    EXPECT_EQ(files_.changes.size() == 1, compressed) << path;
    files_.changes.clear();
  }
}

// Without the watcher table the last-access age decides. A compressed file used 3 units ago is
// decompressed, and an uncompressed one untouched for 6 units is compressed. Ages 4 and 5 change
// nothing either way.
TEST_F(DecisionTest, LastAccessRuleWithoutTheTable) {
  scan_.StretchMode = true;
  scan_.SmartFile = true;
  scan_.DecompWorthy = true;
  struct Case {
    uint32_t age_units;
    bool compressed_file;
    const char* event;  // null: nothing done
  } cases[] = {
      {3, true, "Decompress|/v/f|Frequently used"}, {4, true, nullptr}, {5, true, nullptr},
      {6, true, nullptr},  {5, false, nullptr}, {6, false, "Compress|/v/f|Seldom used"},
  };
  for (const Case& c : cases) {
    // Clearing the files lets AddFile put /v/f back with this case's attributes and age.
    files_.files.clear();
    auto& file = AddFile("/v/f", 100000, c.compressed_file ? FILE_ATTRIBUTE_COMPRESSED : FILE_ATTRIBUTE_NORMAL, c.age_units);
    file.compressed_size = 20000;
    file.size_after_compression = 20000;
    // The log grows across cases, so only events past this length belong to the current case.
    const size_t before = Events().size();
    Decide("/v/f");
    const auto events = Events();
    if (c.event == nullptr) {
      EXPECT_EQ(events.size(), before) << c.age_units;
    } else {
      ASSERT_EQ(events.size(), before + 1) << c.age_units;
      EXPECT_EQ(events.back(), c.event);
    }
  }
}

// With UseVelnor on, the table's interval decides. A compressed file at 172799 is decompressed and
// one at 172800 is kept; an uncompressed file at 432000 is compressed and one at 431999 is kept. A
// compressed file missing from the table is decompressed despite its age of 100 units, and an
// uncompressed one missing from it is left alone.
TEST_F(DecisionTest, WatcherRuleBoundsAndFilesMissingFromTheTable) {
  scan_.StretchMode = true;
  scan_.SmartFile = true;
  scan_.DecompWorthy = true;
  scan_.UseVelnor = true;
  UseTable({{"/v/c1", 172799}, {"/v/c2", 172800}, {"/v/u1", 431999}, {"/v/u2", 432000}});
  for (const char* name : {"/v/c1", "/v/c2", "/v/c-missing"}) AddFile(name, 100000, FILE_ATTRIBUTE_COMPRESSED, 100).compressed_size = 20000;
  for (const char* name : {"/v/u1", "/v/u2", "/v/u-missing"}) AddFile(name, 100000, FILE_ATTRIBUTE_NORMAL, 100).size_after_compression = 20000;
  for (const char* name : {"/v/c1", "/v/c2", "/v/c-missing", "/v/u1", "/v/u2", "/v/u-missing"}) Decide(name);
  EXPECT_THAT(Events(), ElementsAre("Decompress|/v/c1|Frequently used", "Decompress|/v/c-missing|Frequently used",
                                    "Compress|/v/u2|Seldom used"));

  // With the option off the table is ignored: the last access (100 units ago) decides.
  scan_.UseVelnor = false;
  Decide("/v/u1");
  EXPECT_EQ(Events().back(), "Compress|/v/u1|Seldom used");
}

// The compressed size equals the size, so the file gains nothing. Used one unit ago, it is
// decompressed first as used often and then again as too small. It counts once as compressed, with
// one cluster on disk and no saving.
TEST_F(DecisionTest, CompressedFileThatGainsNothingAndIsUsedOftenIsDecompressedTwice) {
  scan_.StretchMode = true;
  scan_.DecompWorthy = true;
  AddFile("/v/small", 100, FILE_ATTRIBUTE_COMPRESSED, 1).compressed_size = 100;
  Decide("/v/small");
  EXPECT_THAT(Events(), ElementsAre("Decompress|/v/small|Frequently used", "Decompress|/v/small|Too small file"));
  EXPECT_EQ(scan_.CompressedFilesCount, 1);
  EXPECT_EQ(scan_.RealFilesSizeOnDisk, 4096);
  EXPECT_EQ(scan_.SavedSpace, 0);

  // In an analysis pass it is listed twice.
  AddFile("/v/small", 100, FILE_ATTRIBUTE_COMPRESSED, 1).compressed_size = 100;
  // In an analysis pass both reasons append the path, so it appears twice among the candidates.
  scan_.StretchMode = false;
  Decide("/v/small");
  EXPECT_THAT(scan_.CandidateFiles, ElementsAre("/v/small", "/v/small"));
}

// A compressed size of -1 cannot be measured. With it, nothing is logged and the real on-disk
// total keeps the file's full on-disk size.
TEST_F(DecisionTest, UnmeasurableCompressedSizeNeverLooksUnprofitable) {
  scan_.StretchMode = true;
  scan_.DecompWorthy = true;
  AddFile("/v/unknown", 100000, FILE_ATTRIBUTE_COMPRESSED, 5).compressed_size = -1;
  Decide("/v/unknown");
  EXPECT_THAT(Events(), IsEmpty());
  EXPECT_EQ(scan_.RealFilesSizeOnDisk, scan_.FilesSizeOnDisk.load());
}

// 10000 bytes take three clusters (12288). Compressed to 9000 they still take three, which is not
// below the size, so the compression is undone. With two extents on the fake volume, the file is
// then defragmented.
TEST_F(DecisionTest, CompressionThatSavesNothingIsUndone) {
  scan_.StretchMode = true;
  scan_.Defragment = true;
  AddFile("/v/noise", 10000).size_after_compression = 9000;  // 12288 on disk, not below 10000
  volume_.extents["/v/noise"] = {{1, 10}, {3, 50}};
  Decide("/v/noise");
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/noise|Seldom used", "Decompress|/v/noise|Not advantageously",
                                    "Defragmented |/v/noise|Defragment after decompression"));
  EXPECT_EQ(scan_.SavedSpace, 0);
  ASSERT_EQ(files_.changes.size(), 2u);
  EXPECT_TRUE(files_.changes[1].record.attributes & FILE_ATTRIBUTE_COMPRESSED);  // the record read after
}

// The refusal is logged as Unchanged with its cause right after the attempt. No saving is counted,
// and the volume records nothing restored.
TEST_F(DecisionTest, RefusedCompressionCountsNothingAndUndoesNothing) {
  scan_.StretchMode = true;
  scan_.Defragment = true;
  AddFile("/v/readonly", 100000).refusal = platform::ChangeOutcome::kNotWritable;
  Decide("/v/readonly");
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/readonly|Seldom used", "Unchanged|/v/readonly|Read-only or no permission"));
  EXPECT_EQ(scan_.SavedSpace, 0);
  EXPECT_THAT(volume_.restored, IsEmpty());
}

// Each cause is tried on one compression and one decompression. Each cause's counter therefore
// ends at 2, and the counters together at twice the number of causes.
TEST_F(DecisionTest, EveryRefusalIsLoggedRightAfterItsActionWithItsCause) {
  scan_.StretchMode = true;
  scan_.DecompWorthy = true;
  struct Case {
    platform::ChangeOutcome refusal;
    const char* reason;
  } cases[] = {
      {platform::ChangeOutcome::kNoRoom, "No room for a second copy"},
      {platform::ChangeOutcome::kNotWritable, "Read-only or no permission"},
      {platform::ChangeOutcome::kOpenElsewhere, "Open in another program"},
      {platform::ChangeOutcome::kShared, "Shared with a snapshot or reflink"},
      {platform::ChangeOutcome::kNoCopyOnWrite, "No copy-on-write file"},
      {platform::ChangeOutcome::kOther, "Refused by the file system"},
  };
  for (const Case& c : cases) {
    // Only the files are cleared. The log keeps growing, so this case's events are sliced off from
    // the earlier length.
    files_.files.clear();
    AddFile("/v/seldom", 100000).refusal = c.refusal;
    AddFile("/v/used", 100000, FILE_ATTRIBUTE_COMPRESSED, 1).compressed_size = 20000;
    files_.files["/v/used"].refusal = c.refusal;
    const size_t before = Events().size();
    Decide("/v/seldom");
    Decide("/v/used");
    const auto events = Events();
    EXPECT_THAT(std::vector<std::string>(events.begin() + static_cast<std::ptrdiff_t>(before), events.end()),
                ElementsAre("Compress|/v/seldom|Seldom used", std::string("Unchanged|/v/seldom|") + c.reason,
                            "Decompress|/v/used|Frequently used", std::string("Unchanged|/v/used|") + c.reason));
    // Counted under its own cause, for the run's summary.
    EXPECT_EQ(scan_.RefusedChanges[static_cast<size_t>(platform::RefusalCauseIndex(c.refusal))], 2) << c.reason;
  }
  EXPECT_EQ(scan_.SavedSpace, 0);
  int64_t refused = 0;
  for (const auto& count : scan_.RefusedChanges) refused += count;
  EXPECT_EQ(refused, 2 * static_cast<int64_t>(std::size(cases)));
}

// Without privilege no compressed size can be measured: the sizes are known to be unknown, no
// saving is counted and no compression is undone for want of a figure.
TEST_F(DecisionTest, UnmeasurableSizesAreCountedAsUnknownNotAsNothing) {
  // Sets up two files whose sizes cannot be measured.
  scan_.StretchMode = true;
  scan_.DecompWorthy = true;
  AddFile("/v/met-compressed", 100000, FILE_ATTRIBUTE_COMPRESSED, 5).compressed_size = -1;
  FakeFileSystem::File& unmeasured = AddFile("/v/to-compress", 100000);
  unmeasured.size_after_compression = 30000;
  // size_needs_privilege makes the size after compression unreadable. The compression is still
  // logged, but it counts as unmeasured and adds no saving.
  unmeasured.size_needs_privilege = true;
  Decide("/v/met-compressed");
  Decide("/v/to-compress");
  EXPECT_EQ(scan_.UnmeasuredCompressedFiles, 1);
  EXPECT_EQ(scan_.UnmeasuredCompressions, 1);
  EXPECT_EQ(scan_.SavedSpace, 0);
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/to-compress|Seldom used"));
}

// 8 GB drive (the margin is 1 %, 81,920,000 bytes) with room for the margin and 1 MiB more.
TEST_F(DecisionTest, WithoutRoomForASecondCopyOnlyFlagChangesAreMade) {
  scan_.StretchMode = true;
  scan_.DecompWorthy = true;
  files_.geometry.total_clusters = 2000000;
  // Free space is the 20000-cluster margin plus 256 clusters of 4096 bytes, exactly 1 MiB. A copy
  // of 1 << 20 bytes fits, and one byte more does not.
  files_.geometry.free_clusters = 20000 + 256;
  AddFile("/v/fits", 1 << 20).size_after_compression = 1000;
  AddFile("/v/too-big", (1 << 20) + 1).size_after_compression = 1000;
  // Data btrfs stored plain: undoing its compression is a flag, not a copy.
  AddFile("/v/plain", 1 << 22, FILE_ATTRIBUTE_COMPRESSED).compressed_size = 1 << 22;
  // Used one unit ago, /v/packed must be decompressed into a 4 MiB copy, which the room left above
  // the margin cannot hold.
  AddFile("/v/packed", 1 << 22, FILE_ATTRIBUTE_COMPRESSED, 1).compressed_size = 1 << 20;
  for (const char* path : {"/v/fits", "/v/too-big", "/v/plain", "/v/packed"}) Decide(path);
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/fits|Seldom used", "Compress|/v/too-big|Seldom used",
                                    "Unchanged|/v/too-big|No room for a second copy", "Decompress|/v/plain|Too small file",
                                    "Decompress|/v/packed|Frequently used", "Unchanged|/v/packed|No room for a second copy"));
  EXPECT_FALSE(files_.files["/v/plain"].record.attributes & FILE_ATTRIBUTE_COMPRESSED);
  EXPECT_TRUE(files_.files["/v/packed"].record.attributes & FILE_ATTRIBUTE_COMPRESSED);
  EXPECT_FALSE(files_.files["/v/too-big"].record.attributes & FILE_ATTRIBUTE_COMPRESSED);
  // Only /v/fits is compressed, and its 1 MiB shrinks to one cluster.
  EXPECT_EQ(scan_.SavedSpace, (1 << 20) - 4096);
}

// Defragment treats the file after its compression, and DefragmentAny treats it once more by
// request. The saving is 100000 minus 30000 rounded up to eight clusters (32768), and
// Defragmenting is false again afterward.
TEST_F(DecisionTest, BothDefragmentOptionsHandACompressedFileOverTwice) {
  scan_.StretchMode = true;
  scan_.Defragment = true;
  scan_.DefragmentAny = true;
  AddFile("/v/f", 100000).size_after_compression = 30000;
  volume_.extents["/v/f"] = {{1, 10}, {8, 50}};
  Decide("/v/f");
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/f|Seldom used", "Defragmented |/v/f|Defragment after compression",
                                    "Defragmented |/v/f|Defragment by request"));
  EXPECT_EQ(scan_.SavedSpace, 100000 - 32768);
  EXPECT_FALSE(scan_.Defragmenting);
}

// Without StretchMode nothing is changed or logged; files are only listed and the saving
// estimated. Without TryFile, 100000 bytes on 25 clusters (102400) are supposed to save half. With
// TryFile the saving is the on-disk 12288 scaled by the ratio of a zlib level-1 trial.
TEST_F(DecisionTest, AnalysisPassOnlyListsAndEstimates) {
  AddFile("/v/a", 100000).size_after_compression = 10;
  AddFile("/v/b", 10000).contents = std::string(10000, 'q');
  Decide("/v/a");
  EXPECT_EQ(scan_.SavedSpace, 102400 / 2);
  scan_.TryFile = true;
  scan_.SavedSpace = 0;
  Decide("/v/b");
  // compress2 sets trial to the compressed length. The integer expression below must equal the
  // scan's saving exactly.
  uLongf trial = compressBound(10000);
  std::vector<Bytef> out(trial);
  compress2(out.data(), &trial, reinterpret_cast<const Bytef*>(files_.files["/v/b"].contents.data()), 10000, 1);
  EXPECT_EQ(scan_.SavedSpace, 12288 - 12288 * static_cast<int64_t>(trial) / 10000);
  EXPECT_THAT(scan_.CandidateFiles, ElementsAre("/v/a", "/v/b"));
  EXPECT_THAT(files_.changes, IsEmpty());
  EXPECT_THAT(Events(), IsEmpty());
}

// With TryFile the trial decides. Pseudo-random bytes do not shrink, and an empty read gives
// nothing to try, so neither file is compressed, yet both are counted.
TEST_F(DecisionTest, IncompressibleTrialOrUnreadableFileIsNotCompressed) {
  scan_.StretchMode = true;
  scan_.TryFile = true;
  std::string noise(20000, '\0');
  uint32_t x = 1;
  // A fixed linear congruential sequence, keeping the top byte of each step, gives the same noise
  // on every run.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  AddFile("/v/noise", 20000).contents = noise;
  AddFile("/v/empty-read", 20000);  // reads nothing
  Decide("/v/noise");
  Decide("/v/empty-read");
  EXPECT_THAT(files_.changes, IsEmpty());
  EXPECT_EQ(scan_.AllFilesCount, 2);
}

// Offline and temporary files, and system files while PreserveSystem is set, are skipped before
// any counting or defragmenting. A path with no file behind it is examined yet reaches no counter.
TEST_F(DecisionTest, SkippedFilesReachNoCounter) {
  AddFile("/v/offline", 100000, FILE_ATTRIBUTE_OFFLINE);
  AddFile("/v/temp", 100000, FILE_ATTRIBUTE_TEMPORARY);
  AddFile("/v/system", 100000, FILE_ATTRIBUTE_SYSTEM);
  scan_.PreserveSystem = true;
  scan_.DefragmentAny = true;
  scan_.StretchMode = true;
  for (const char* path : {"/v/offline", "/v/temp", "/v/system"}) {
    EXPECT_EQ(Decide(path), engine::FileDecider::Outcome::kSkipped) << path;
  }
  EXPECT_EQ(Decide("/v/vanished"), engine::FileDecider::Outcome::kExamined);
  EXPECT_EQ(scan_.AllFilesCount, 0);
  EXPECT_EQ(scan_.AllFilesSize, 0);
  EXPECT_THAT(volume_.restored, IsEmpty());
  scan_.PreserveSystem = false;
  Decide("/v/system");
  EXPECT_EQ(scan_.AllFilesCount, 1);
}

// Geometry is asked whenever the volume changes. A failure on the first volume skips the file.
// Volume 2 is asked once for both of its files. A failure on volume 3 reuses the last values, so
// 5000 bytes still count as two 4096-byte clusters.
TEST_F(DecisionTest, VolumeGeometryIsAskedOncePerVolumeAndAFirstFailureSkipsTheFile) {
  files_.geometry_fails = true;
  AddFile("/v/a", 5000);
  AddFile("/v/b", 5000);
  EXPECT_EQ(Decide("/v/a", 1), engine::FileDecider::Outcome::kSkipped);
  EXPECT_EQ(scan_.AllFilesCount, 0);
  files_.geometry_fails = false;
  Decide("/v/a", 2);
  Decide("/v/b", 2);
  EXPECT_EQ(files_.geometry_calls, 2);
  EXPECT_EQ(scan_.FilesSizeOnDisk, 2 * 8192);
  // A failure on another volume keeps the last values.
  files_.geometry_fails = true;
  Decide("/v/a", 3);
  EXPECT_EQ(files_.geometry_calls, 3);
  EXPECT_EQ(scan_.FilesSizeOnDisk, 3 * 8192);
  EXPECT_EQ(scan_.SectorsPerCluster * scan_.BytesPerSector, 4096u);
}

// A file with more than one link is remembered by its identity for the pass. The second and third
// names of /v/first are skipped, and so is /v/second asked again. The same number on volume 2, and
// a one-link record, are decided on their own.
TEST_F(DecisionTest, AFileOfManyNamesIsCountedAndDecidedOncePerPass) {
  scan_.StretchMode = true;
  struct Name {
    const char* path;
    uint32_t links;
    platform::FileIdentity identity;
  } names[] = {
      {"/v/first", 3, {1, 7}},
      {"/v/second", 3, {1, 7}},
      {"/v/other-volume", 2, {2, 7}},  // the same inode number on another volume: another file
      {"/v/third", 3, {1, 7}},
      {"/v/single", 1, {1, 7}},  // a record of one name is never remembered
  };
  for (const Name& name : names) {
    FakeFileSystem::File& file = AddFile(name.path, 20000);
    file.record.link_count = name.links;
    file.record.identity = name.identity;
    file.size_after_compression = 4000;
  }
  for (const Name& name : names) Decide(name.path);
  EXPECT_EQ(Decide("/v/second"), engine::FileDecider::Outcome::kSkipped);
  EXPECT_EQ(scan_.AllFilesCount, 3);
  EXPECT_EQ(scan_.AllFilesSize, 3 * 20000);
  EXPECT_THAT(Events(), ElementsAre("Compress|/v/first|Seldom used", "Compress|/v/other-volume|Seldom used",
                                    "Compress|/v/single|Seldom used"));
  // A new pass meets the file anew.
  scan_.CollectCheckedFolders();
  Decide("/v/second");
  // The test expects the counters to start over with the new pass, so the second name counts as
  // that pass's first file.
  EXPECT_EQ(scan_.AllFilesCount, 1);
}

// What a listener hears of each counted file.
class HeardFigures final : public engine::FileFiguresListener {
 public:
  // One call as heard: the size on disk, the size on disk once any compression is taken into
  // account, and the saving credited to the file.
  struct Heard {
    std::string path;
    int64_t on_disk;
    int64_t actual;
    int64_t gain;
    friend bool operator==(const Heard&, const Heard&) = default;
  };
  // Records every counted file in the order the decision reports them.
  void FileCounted(const engine::FileFigures& figures) override {
    heard.push_back({std::string(figures.path), figures.on_disk, figures.actual, figures.gain});
  }
  std::vector<Heard> heard;
};

// Counted files are heard in order. /v/packed's 30000 compressed bytes take eight clusters with no
// gain, /v/tiny takes one cluster, and the offline file is skipped and never heard.
TEST_F(DecisionTest, TheListenerHearsEachCountedFilesShareOfTheTotals) {
  HeardFigures listener;
  // Its own FileDecision with the listener. decision_ from the fixture has none.
  engine::FileDecision decision{files_, defragmenter_, &listener};
  struct Case {
    const char* name;
    bool stretch;
  } cases[] = {{"analysis", false}, {"stretch", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files_.files.clear();
    listener.heard.clear();
    // LinkedFiles and SavedSpace are reset, so the second case meets the same files from the same
    // state.
    scan_.LinkedFiles.Clear();
    scan_.SavedSpace = 0;
    scan_.StretchMode = c.stretch;
    AddFile("/v/seldom", 100000).size_after_compression = 5000;
    AddFile("/v/packed", 100000, FILE_ATTRIBUTE_COMPRESSED).compressed_size = 30000;
    AddFile("/v/tiny", 10);
    AddFile("/v/offline", 100000, FILE_ATTRIBUTE_OFFLINE);  // not counted, not heard
    for (const char* path : {"/v/seldom", "/v/packed", "/v/tiny", "/v/offline"}) {
      decision.Decide(scan_, path, {std::string(path).substr(3), FILE_ATTRIBUTE_NORMAL, 1});
    }
    // A stretch saves from the size; an analysis supposes half the clusters.
    const int64_t seldom_gain = c.stretch ? 100000 - 8192 : 102400 / 2;
    EXPECT_THAT(listener.heard, ElementsAre(HeardFigures::Heard{"/v/seldom", 102400, 102400, seldom_gain},
                                            HeardFigures::Heard{"/v/packed", 102400, 32768, 0},
                                            HeardFigures::Heard{"/v/tiny", 4096, 4096, 0}));
    // The scan's saving equals the sum of the heard gains, here only /v/seldom's.
    EXPECT_EQ(scan_.SavedSpace, seldom_gain);
  }
}

// StretchAction::kDecompressAll decompresses every compressed file, whatever its age or gain, and
// compresses nothing; DefragmentAny does not add defragmenting either. An analysis pass under it
// still changes nothing.
TEST_F(DecisionTest, DecompressAllUndoesEveryCompressionAndNothingElse) {
  engine::FileDecision decompress_all{files_, defragmenter_, nullptr, engine::StretchAction::kDecompressAll};
  scan_.SmartFile = false;
  scan_.DecompWorthy = true;
  scan_.DefragmentAny = true;  // no defragmenting of every file either
  AddFile("/v/seldom", 100000).size_after_compression = 1000;  // a judged stretch would compress it
  AddFile("/v/packed", 100000, FILE_ATTRIBUTE_COMPRESSED, 100).compressed_size = 30000;
  AddFile("/v/used", 100000, FILE_ATTRIBUTE_COMPRESSED, 1).compressed_size = 99000;
  const auto decide_all = [&] {
    for (const char* path : {"/v/seldom", "/v/packed", "/v/used"}) {
      decompress_all.Decide(scan_, path, {std::string(path).substr(3), FILE_ATTRIBUTE_NORMAL, 1});
    }
  };
  decide_all();  // an analysis pass changes nothing
  EXPECT_THAT(Events(), IsEmpty());
  // Clearing LinkedFiles lets the same three files be decided again in the stretch pass.
  scan_.LinkedFiles.Clear();
  scan_.StretchMode = true;
  decide_all();
  EXPECT_THAT(Events(), ElementsAre("Decompress|/v/packed|By request", "Decompress|/v/used|By request"));
  ASSERT_EQ(files_.changes.size(), 2u);
  EXPECT_FALSE(files_.changes[0].compress);
  EXPECT_FALSE(files_.changes[1].compress);
  // Both passes counted the three files, since nothing reset the counters between them.
  EXPECT_EQ(scan_.AllFilesCount, 6);

  // --defragment keeps its word: each file decompressed is defragmented after.
  scan_.Defragment = true;
  scan_.LinkedFiles.Clear();
  AddFile("/v/again", 100000, FILE_ATTRIBUTE_COMPRESSED).compressed_size = 30000;
  volume_.extents["/v/again"] = {{1, 10}, {8, 50}};
  decompress_all.Decide(scan_, "/v/again", {"again", FILE_ATTRIBUTE_NORMAL, 1});
  // The earlier events are still in the log, so only these two are required to be among them.
  EXPECT_THAT(Events(), testing::IsSupersetOf({"Decompress|/v/again|By request",
                                               "Defragmented |/v/again|Defragment after decompression"}));
}

}  // namespace
