// The Win32 layer on a real NTFS volume: compression done and undone, a defragmenter move, and
// change notification over the drive. Under Wine, which answers these requests "not supported",
// every test here is skipped and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/change_notifier.h"
#include "platform/defrag_volume.h"
#include "platform/system_services.h"
#include "platform/wake_event.h"
#include "sample_data.h"
#include "temp_dir.h"
#include "windows_host.h"

namespace {

using platform::ChangeOutcome;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Only last-write and creation times are compared, not sizes or attributes.
bool SameTimes(const platform::AttributeRecord& a, const platform::AttributeRecord& b) {
  return a.last_write == b.last_write && a.creation == b.creation;
}

TEST(NtfsVolume, CompressionIsDoneAndUndoneKeepingBytesAndTimes) {
  testing_support::TempDir dir;
  REQUIRE_REAL_NTFS(dir.path());
  const std::string path = dir.path() + "text.txt";
  // 1 << 20 is 1,048,576 bytes, so the check below wants fewer than 524,288 bytes on disk once
  // compressed.
  const std::string text = testing_support::CompressibleText(1 << 20);
  WriteFile(path, text);
  const platform::SystemServices system = platform::MakeSystemServices();
  platform::AttributeRecord before;
  ASSERT_TRUE(system.files->ReadAttributes(path, before));

  ASSERT_EQ(system.files->SetCompression(path, before, true), ChangeOutcome::kDone);
  platform::AttributeRecord compressed;
  ASSERT_TRUE(system.files->ReadAttributes(path, compressed));
  EXPECT_NE(compressed.attributes & platform::FILE_ATTRIBUTE_COMPRESSED, 0u);
  const int64_t on_disk = system.files->CompressedSize(path);
  EXPECT_GE(on_disk, 0);
  EXPECT_LT(on_disk, before.Size() / 2);
  EXPECT_TRUE(SameTimes(before, compressed));
  EXPECT_EQ(ReadFile(path), text);

  ASSERT_EQ(system.files->SetCompression(path, compressed, false), ChangeOutcome::kDone);
  platform::AttributeRecord plain;
  ASSERT_TRUE(system.files->ReadAttributes(path, plain));
  EXPECT_EQ(plain.attributes & platform::FILE_ATTRIBUTE_COMPRESSED, 0u);
  // Once compression is undone, the allocation is back to at least the file's full size.
  EXPECT_GE(system.files->CompressedSize(path), before.Size());
  EXPECT_TRUE(SameTimes(before, plain));
  EXPECT_EQ(ReadFile(path), text);
}

// Asks with a buffer grown until the answer fits, as the defragmenter does.
template <typename Answer, typename Request>
platform::RequestStatus AskUntilItFits(Answer& answer, Request request) {
  platform::RequestStatus status = platform::RequestStatus::kMoreData;
  // The sizes tried are 4096, 16384, 65536 and so on up to 1 GiB (4096 × 4^9), so there are ten
  // calls at most; kMoreData is returned if even that is too small.
  for (size_t size = 4096; status == platform::RequestStatus::kMoreData && size <= (size_t{1} << 30); size *= 4) {
    status = request(size, answer);
  }
  return status;
}

bool ClusterUsed(const platform::VolumeBitmap& bitmap, uint64_t cluster) {
  const uint64_t bit = cluster - bitmap.starting_cluster;
  // Bits run from the low bit of each byte: a cluster 10 past starting_cluster is bit 2 of byte 1.
  return (bitmap.bits[bit / 8] >> (bit % 8)) & 1;
}

TEST(NtfsVolume, DefragmenterMovesAFileToFreeClustersKeepingItsBytes) {
  testing_support::TempDir dir;
  REQUIRE_REAL_NTFS(dir.path());
  const std::string path = dir.path() + "noise.bin";
  const std::string bytes = testing_support::IncompressibleBytes(256 * 1024);
  WriteFile(path, bytes);
  const platform::SystemServices system = platform::MakeSystemServices();
  platform::DefragVolume& volume = *system.volume;
  ASSERT_TRUE(volume.OpenVolume(path));
  platform::DiskGeometry geometry;
  ASSERT_TRUE(volume.FreeSpace(geometry));
  // This is bytes per cluster; for example, 8 sectors of 512 bytes give 4096.
  const uint64_t cluster = uint64_t{geometry.sectors_per_cluster} * geometry.bytes_per_sector;
  // The count is rounded up: 262,144 bytes in 4096-byte clusters are 64 clusters.
  const auto clusters = static_cast<uint32_t>((bytes.size() + cluster - 1) / cluster);

  platform::VolumeBitmap bitmap;
  ASSERT_EQ(AskUntilItFits(bitmap, [&](size_t size, platform::VolumeBitmap& out) {
              return volume.GetVolumeBitmap(size, out);
            }),
            platform::RequestStatus::kOk);
  // The last free run long enough, far from where new files are usually put.
  uint64_t target = 0;
  uint64_t run = 0;
  for (uint64_t c = bitmap.starting_cluster; c < bitmap.starting_cluster + bitmap.cluster_count; ++c) {
    // run counts the free clusters that end at c; a used cluster resets it to zero.
    run = ClusterUsed(bitmap, c) ? 0 : run + 1;
    // Each run that reaches the length moves target on and starts counting afresh, so the last
    // such run wins; with 64 needed and clusters 1000 to 1063 free, target becomes 1000.
    if (run == clusters) {
      target = c + 1 - clusters;
      run = 0;
    }
  }
  // Zero also means "not found", so a run that starts at cluster 0 would not count.
  ASSERT_NE(target, 0u) << "no free run of " << clusters << " clusters";

  ASSERT_TRUE(volume.OpenFile(path));
  ASSERT_EQ(volume.MoveFile(target, clusters), ChangeOutcome::kDone);
  std::vector<platform::FileExtent> extents;
  ASSERT_EQ(AskUntilItFits(extents, [&](size_t size, std::vector<platform::FileExtent>& out) {
              return volume.GetFileExtents(size, out);
            }),
            platform::RequestStatus::kOk);
  // The file and volume are closed before the checks, so a failing assertion does not leave them
  // open.
  volume.CloseFile();
  volume.CloseVolume();
  ASSERT_FALSE(extents.empty());
  EXPECT_EQ(extents.front().volume_cluster, target);
  EXPECT_EQ(ReadFile(path), bytes);
}

TEST(NtfsVolume, ChangeNotifierSeesAFileMadeOnTheDrive) {
  testing_support::TempDir dir;
  REQUIRE_REAL_NTFS(dir.path());
  // The whole drive is watched, not just the temporary folder, so record names are matched by
  // their ending.
  const std::string root = std::filesystem::path(dir.path()).root_path().string();
  platform::ChangeNotifier notifier;
  ASSERT_TRUE(notifier.Open(root));
  const std::string name = "made-while-watched.txt";
  // The file is written after Open, so its creation falls inside the watch.
  WriteFile(dir.path() + name, "x");

  // The wait blocks until changes come: a timer wakes it should the creation never be reported.
  platform::WakeEvent wake;
  std::atomic<bool> added{false};
  // The timer polls every 100 ms, up to 100 times (about ten seconds), then sets wake either way;
  // that also ends a WaitForChanges blocked on a quiet drive.
  std::thread timer([&] {
    for (int i = 0; i < 100 && !added; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Set();
  });
  while (!added && !wake.IsSet()) {
    std::vector<platform::ChangeRecord> batch;
    // A failed wait ends the loop and leaves added false.
    if (notifier.WaitForChanges(wake, batch) == platform::ChangeNotifier::Wait::kFailed) break;
    if (std::any_of(batch.begin(), batch.end(), [&](const platform::ChangeRecord& record) {
      return record.action == platform::kChangeAdded && record.name.size() >= name.size() &&
             record.name.compare(record.name.size() - name.size(), name.size(), name) == 0;
        })) {
      added = true;
    }
  }
  // The timer always sets wake and ends, at most about ten seconds later.
  timer.join();
  EXPECT_TRUE(added);
}

}  // namespace
