// The defragmenter's arithmetic and its search, over an in-memory volume.
#include "engine/defragmenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dscan.h"
#include "engine_harness.h"
#include "fake_volume.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Each test gets a fresh fixture whose members are built in declaration order, so dir_ exists
// before log_ opens a file in it, clock_ exists before log_ and scan_ use it, and files_ and
// volume_ exist before defragmenter_ is bound to them.
class DefragmenterTest : public testing::Test {
 protected:
  // The scan writes its outcomes through this log, and Events later reads them back from disk.
  DefragmenterTest() { scan_.LogFile = log_.get(); }

  // Registers the file and gives it two extents on the fake volume, so the defragmenter sees it as
  // fragmented; tests that need other extents overwrite the entry afterwards.
  void AddFragmented(const std::string& path, int64_t size, uint32_t attributes = platform::FILE_ATTRIBUTE_NORMAL) {
    files_.Add(path, size, attributes);
    volume_.extents[path] = {{1, 100}, {2, 7}};
  }
  // Reads the record the fake file system holds for the path and runs the defragmentation as a
  // plain request, with no directory-entry context.
  void Run(const std::string& path) {
    platform::AttributeRecord record;
    files_.ReadAttributes(path, record);
    defragmenter_.DefragmentFile(scan_, path, record, "Defragment by request");
  }
  std::vector<std::string> Events() const { return testing_support::ReadLogEvents(dir_.path() + "log"); }

  testing_support::TempDir dir_;
  testing_support::FakeClock clock_;
  platform::QueuedDispatcher dispatcher_;
  testing_support::FakeFileSystem files_;
  testing_support::FakeDefragVolume volume_;
  testing_support::RecordingDecider decider_;
  engine::Defragmenter defragmenter_{files_, volume_};
  std::unique_ptr<engine::ActivityLog> log_ = engine::ActivityLog::Open(dir_.path() + "log", true, clock_);
  engine::DScan scan_{{clock_, dispatcher_, decider_}};
};

// Byte 0 is full and bytes 1 and 2 are only two free bytes, while byte 3 has a used bit, so the
// first run of three zero bytes starts at byte 4, which is cluster 4 × 8 = 32. After the move the
// times are put back, the pass flag is cleared and both handles are closed.
TEST_F(DefragmenterTest, MovesToTheFirstRunOfFreeBytesAndLogsWithTheBlank) {
  // 10,000 bytes: 20 sectors, 3 clusters, so three free bytes (24 clusters) are looked for.
  volume_.bitmap_bytes = {0xFF, 0, 0, 0x01, 0, 0, 0, 0, 0};
  AddFragmented("/v/f", 10000);
  Run("/v/f");
  ASSERT_EQ(volume_.moves.size(), 1u);
  EXPECT_EQ(volume_.moves[0].volume_cluster, 32u);
  EXPECT_EQ(volume_.moves[0].cluster_count, 3u);
  EXPECT_THAT(Events(), ElementsAre("Defragmented |/v/f|Defragment by request"));
  EXPECT_THAT(volume_.restored, ElementsAre("/v/f"));
  EXPECT_FALSE(scan_.Defragmenting);
  EXPECT_FALSE(volume_.volume_open);
  EXPECT_FALSE(volume_.file_open);
}

// /v/a takes clusters 8 to 10, which makes byte 1 of the kept map nonzero, so /v/b's first run of
// three free bytes starts at byte 2, cluster 16. /v/c and /v/d each read the untouched map again
// and land at cluster 8; only /v/b reuses a map, hence three requests.
TEST_F(DefragmenterTest, TheMapIsReadOncePerPassAndVolumeAndFollowsThePassOwnMoves) {
  volume_.bitmap_bytes = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const char* path : {"/v/a", "/v/b", "/v/c", "/v/d"}) AddFragmented(path, 10000);
  Run("/v/a");
  Run("/v/b");  // the clusters /v/a took are no longer free
  ++scan_.PassNumber;
  Run("/v/c");  // a new pass reads the map afresh
  volume_.volume_identity = 2;
  Run("/v/d");  // so does another volume
  ASSERT_EQ(volume_.moves.size(), 4u);
  EXPECT_EQ(volume_.moves[0].volume_cluster, 8u);
  EXPECT_EQ(volume_.moves[1].volume_cluster, 16u);
  EXPECT_EQ(volume_.moves[2].volume_cluster, 8u);
  EXPECT_EQ(volume_.moves[3].volume_cluster, 8u);
  EXPECT_EQ(volume_.bitmap_requests.size(), 3u);
}

// The failed read is remembered for the pass, so /v/b makes no request of its own, and neither
// file is moved or has its times restored.
TEST_F(DefragmenterTest, AMapThatCannotBeReadStopsEveryFileOfThePassAfterOneTry) {
  volume_.bitmap_fails = true;
  for (const char* path : {"/v/a", "/v/b"}) AddFragmented(path, 10000);
  Run("/v/a");
  Run("/v/b");
  EXPECT_EQ(volume_.bitmap_requests.size(), 1u);
  EXPECT_THAT(volume_.moves, IsEmpty());
  EXPECT_THAT(volume_.restored, IsEmpty());
}

// 65,536 compressed bytes are 128 sectors and 16 clusters, although the file's size is 1 MiB.
// 5,000,000,000 bytes, above 2^32, are 9,765,625 sectors and 1,220,703.125 clusters, rounded up to
// 1,220,704; the bitmap and the free count are both made large enough for that.
TEST_F(DefragmenterTest, NeededClustersComeFromTheCompressedSizeAndBothHalves) {
  AddFragmented("/v/c", 1048576, platform::FILE_ATTRIBUTE_COMPRESSED);
  files_.files["/v/c"].compressed_size = 65536;
  AddFragmented("/v/big", 5000000000LL);
  volume_.bitmap_bytes.assign(2000000, 0);
  volume_.geometry.free_clusters = 2000000;
  Run("/v/c");
  Run("/v/big");
  ASSERT_EQ(volume_.moves.size(), 2u);
  EXPECT_EQ(volume_.moves[0].cluster_count, 16u);
  EXPECT_EQ(volume_.moves[1].cluster_count, 1220704u);
}

// 50,000 bytes round up to 98 sectors and 13 clusters, so 13 free bytes are needed. Neither file
// is logged, yet both still get their times back.
TEST_F(DefragmenterTest, OneExtentOrNoRoomMovesNothingButRestoresTimes) {
  files_.Add("/v/whole", 50000);
  volume_.extents["/v/whole"] = {{13, 100}};
  AddFragmented("/v/crowded", 50000);
  volume_.bitmap_bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};  // runs of 12 and 1 bytes, 13 needed
  Run("/v/whole");
  Run("/v/crowded");
  EXPECT_THAT(Events(), IsEmpty());
  EXPECT_THAT(volume_.moves, IsEmpty());
  EXPECT_THAT(volume_.restored, ElementsAre("/v/whole", "/v/crowded"));
}

// A refusal from the volume is logged with its reason. With 2,000,000 clusters the 1 % margin is
// 20,000, so the 100-cluster file needs 20,100 free: 20,099 is refused and 20,100 lets the move
// through.
TEST_F(DefragmenterTest, ARefusedMoveIsLoggedWithItsCauseAndRestoresTimes) {
  AddFragmented("/v/f", 4096 * 100);
  volume_.bitmap_bytes.assign(200, 0);
  volume_.move_refusal = platform::ChangeOutcome::kShared;
  Run("/v/f");
  // 8 GB drive: room for more than the file (step 6 passes) but not for it and the 1 % margin.
  volume_.move_refusal = platform::ChangeOutcome::kDone;
  volume_.geometry.total_clusters = 2000000;
  volume_.geometry.free_clusters = 20000 + 99;
  Run("/v/f");
  EXPECT_THAT(volume_.moves, IsEmpty());
  EXPECT_THAT(Events(), ElementsAre("Unchanged|/v/f|Shared with a snapshot or reflink", "Unchanged|/v/f|No room for a second copy"));
  EXPECT_THAT(volume_.restored, ElementsAre("/v/f", "/v/f"));
  EXPECT_FALSE(scan_.Defragmenting);
  volume_.geometry.free_clusters = 20000 + 100;
  Run("/v/f");
  EXPECT_EQ(volume_.moves.size(), 1u);
}

// Each answer that does not fit is asked for again with 8,000 more bytes. The map needs 17,016, so
// 1,024 and 9,024 fail and 17,024 fits; 600 extents need 9,616, so 23 and 8,023 fail and 16,023
// fits.
TEST_F(DefragmenterTest, AnswersThatDoNotFitGrowTheBufferBy8000Bytes) {
  volume_.geometry.total_clusters = 8000;  // first bitmap buffer: 1,024 bytes
  volume_.bitmap_bytes.assign(17000, 0);   // the answer needs 17,016
  AddFragmented("/v/f", 4096 * 3);
  volume_.extents["/v/f"].assign(600, platform::FileExtent{1, 1});  // 9,616 bytes, first buffer 23
  Run("/v/f");
  EXPECT_THAT(volume_.bitmap_requests, ElementsAre(1024, 9024, 17024));
  EXPECT_THAT(volume_.extents_requests, ElementsAre(23, 8023, 16023));
  EXPECT_EQ(volume_.moves.size(), 1u);
}

// Every case gives up before anything is changed, so there is neither a move nor a restore, both
// handles end closed, and nothing is logged across all cases. Three free clusters for a
// three-cluster file already stop it, so free space must exceed the need.
TEST_F(DefragmenterTest, StopsEarlyWithoutTouchingTimes) {
  struct Case {
    const char* what;
    std::function<void(testing_support::FakeDefragVolume&)> arrange;
  } cases[] = {
      {"no volume", [](auto& v) { v.has_volume = false; }},
      {"free clusters not more than needed", [](auto& v) { v.geometry.free_clusters = 3; }},
      {"memory status fails", [](auto& v) { v.memory_fails = true; }},
      {"too little memory", [](auto& v) { v.memory = 0, v.geometry.bytes_per_sector = 1; }},
      {"bitmap request fails", [](auto& v) { v.bitmap_fails = true; }},
      {"file cannot be opened", [](auto& v) { v.extents.clear(); }},
      {"extents request fails", [](auto& v) { v.extents_fail = true; }},
  };
  for (const Case& c : cases) {
    testing_support::FakeDefragVolume fresh;
    // Copying a fresh fake back resets everything the previous case set or recorded.
    volume_ = fresh;
    AddFragmented("/v/f", 10000);
    c.arrange(volume_);
    Run("/v/f");
    EXPECT_THAT(volume_.moves, IsEmpty()) << c.what;
    EXPECT_THAT(volume_.restored, IsEmpty()) << c.what;
    EXPECT_FALSE(volume_.volume_open) << c.what;
    EXPECT_FALSE(volume_.file_open) << c.what;
  }
  EXPECT_THAT(Events(), IsEmpty());
}

// A file the walk has just met and nothing has changed: one extent (or one cluster, which cannot
// hold more) and its own times leave nothing to do, so neither the volume nor the file is opened.
// Anything else goes the whole way, with the outcome the whole way has always had.
TEST_F(DefragmenterTest, AFileThatNeedsNothingIsToldWithoutOpeningTheVolume) {
  // With 8 sectors of 512 bytes, a cluster is 4,096 bytes, so an allocation of 4,096 is one
  // cluster.
  scan_.SectorsPerCluster = 8;
  scan_.BytesPerSector = 512;
  volume_.entry_extents = true;
  // A one-cluster allocation with a current record asks nothing. Other unchanged files ask the
  // entry for extents and open the volume only when there are two or more. Changed times force the
  // whole way even for one extent, which then moves nothing.
  struct Case {
    const char* path;
    int64_t allocated;
    std::vector<platform::FileExtent> extents;
    bool record_current;
    bool times_changed;
    bool opens_volume;
    bool asks_entry;
    bool moved;
  } cases[] = {
      {"/v/one-cluster", 4096, {{1, 100}, {2, 7}}, true, false, false, false, false},
      {"/v/whole", 50000, {{13, 100}}, true, false, false, true, false},
      {"/v/inline", 50000, {}, true, false, false, true, false},
      {"/v/fragmented", 50000, {{6, 100}, {13, 7}}, true, false, true, true, true},
      {"/v/unknown-allocation", -1, {{13, 100}}, true, false, false, true, false},
      {"/v/times-changed", 4096, {{1, 100}}, false, true, true, false, false},
      {"/v/changed-by-us", 50000, {{13, 100}}, false, false, false, true, false},
  };
  for (const Case& c : cases) {
    // The fixture and its fake volume are shared by all cases, so the counters are cleared before
    // each one.
    volume_.volume_opens = 0;
    volume_.entry_extents_requests.clear();
    volume_.moves.clear();
    volume_.restored.clear();
    testing_support::FakeFileSystem::File& file = files_.Add(c.path, 50000);
    file.record.allocated = c.allocated;
    volume_.extents[c.path] = c.extents;
    platform::AttributeRecord record = file.record;
    // Moving the access time away from the stored one makes the record differ from what the file
    // holds.
    if (c.times_changed) record.last_access.low += 1;
    platform::DirEntry entry;
    entry.name = c.path;
    // The entry and the flag saying whether the record is current form the context that allows the
    // short way.
    defragmenter_.DefragmentFile(scan_, c.path, record, "Defragment by request", {&entry, c.record_current});
    EXPECT_EQ(volume_.volume_opens, c.opens_volume ? 1 : 0) << c.path;
    EXPECT_EQ(volume_.entry_extents_requests.size(), c.asks_entry ? 1u : 0u) << c.path;
    EXPECT_EQ(volume_.moves.size(), c.moved ? 1u : 0u) << c.path;
    // The whole way puts the record's times back; the short way leaves the times it found, which
    // are the record's.
    EXPECT_EQ(volume_.restored.size(), c.opens_volume ? 1u : 0u) << c.path;
  }
}

// FindFreeArea returns the index of the first byte that starts a run of the wanted number of zero
// bytes, or -1. A single set bit spoils a whole byte, so {0, 0, 0x80, 0, 0} has no run of three.
TEST(FindFreeAreaTest, FirstFitByteByByte) {
  using engine::Defragmenter;
  EXPECT_EQ(Defragmenter::FindFreeArea({0, 0, 0}, 3), 0);
  EXPECT_EQ(Defragmenter::FindFreeArea({1, 0, 0, 2, 0, 0, 0}, 3), 4);
  EXPECT_EQ(Defragmenter::FindFreeArea({0, 0, 0x80, 0, 0}, 3), -1);
  EXPECT_EQ(Defragmenter::FindFreeArea({}, 1), -1);
}

}  // namespace
