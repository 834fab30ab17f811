// Compression, measurement and defragmentation through btrfs itself, on a loop-mounted image.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/defragmenter.h"
#include "engine/dscan.h"
#include "engine_harness.h"
#include "platform/defrag_volume.h"
#include "platform/directory_reader.h"
#include "platform/file_system.h"
#include "platform/test_switches.h"
#include "sample_data.h"
#include "scratch_btrfs.h"
#include "shell_command.h"

namespace {

using platform::FILE_ATTRIBUTE_COMPRESSED;
using testing_support::CompressibleText;
using testing_support::IncompressibleBytes;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::WriteFile;

void SetTimes(const std::string& path, time_t atime, time_t mtime) {
  // Whole seconds only; AT_SYMLINK_NOFOLLOW changes a link's own times, not its target's. Fixed,
  // distinct times make any later change to them visible.
  const timespec times[2] = {{atime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct stat Stat(const std::string& path) {
  struct stat st {};
  // The result of stat is not checked: on failure the zeroed struct is returned.
  stat(path.c_str(), &st);
  return st;
}

// Each test gets a fresh scratch btrfs image; files_ is the Linux file system implementation the
// tests exercise.
class BtrfsOperationsTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SCRATCH_BTRFS();
    // Mounted strictatime so every ordinary read moves the access time, which lets
    // TrialReadLeavesTheAccessTime tell a plain read from the trial read.
    fs_ = std::make_unique<testing_support::ScratchBtrfs>(512, "strictatime");
    root_ = fs_->root();
  }

  // A failed read is reported as a test failure, but a default record is still returned so the
  // test can go on.
  platform::AttributeRecord Record(const std::string& path) {
    platform::AttributeRecord record;
    EXPECT_TRUE(files_->ReadAttributes(path, record)) << path;
    return record;
  }

  std::unique_ptr<testing_support::ScratchBtrfs> fs_;
  std::string root_;
  std::unique_ptr<platform::FileSystem> files_ = platform::MakeLinuxFileSystem();
};

// An engine of its own, never started, whose log the defragmenter writes to.
struct EngineWithLog {
  testing_support::TempDir log_dir;
  testing_support::FakeClock clock;
  platform::QueuedDispatcher dispatcher;
  testing_support::RecordingDecider decider;
  // Members initialize in declaration order, so log_dir and clock exist before LogPath and
  // ActivityLog::Open use them; moving this line up would break that.
  std::unique_ptr<engine::ActivityLog> log = engine::ActivityLog::Open(LogPath(), true, clock);
  engine::DScan scan{{clock, dispatcher, decider}};

  // Points the never-started scan at the log, so the defragmenter's events land in log_dir.
  EngineWithLog() { scan.LogFile = log.get(); }
  std::string LogPath() const { return log_dir.path() + "log"; }
};

TEST_F(BtrfsOperationsTest, CompressAndDecompressKeepBytesAndTimes) {
  const std::string path = root_ + "text";
  // 1 MiB of compressible text, so compression should leave under a quarter of it on disk.
  const std::string contents = CompressibleText(1 << 20);
  WriteFile(path, contents);
  SetTimes(path, 1000000000, 1100000000);
  const platform::AttributeRecord before = Record(path);
  EXPECT_FALSE(before.attributes & FILE_ATTRIBUTE_COMPRESSED);

  // The third argument is the wanted state: true compresses, false (below) decompresses; the
  // record carries the times to put back.
  files_->SetCompression(path, before, true);
  const platform::AttributeRecord compressed = Record(path);
  EXPECT_TRUE(compressed.attributes & FILE_ATTRIBUTE_COMPRESSED);
  EXPECT_LT(files_->CompressedSize(path), (1 << 20) / 4);  // measured right after: the new extents
  EXPECT_EQ(compressed.last_access, before.last_access);
  EXPECT_EQ(compressed.last_write, before.last_write);
  EXPECT_EQ(ReadFile(path), contents);

  // Asking again for the state the file already has keeps the flag set.
  files_->SetCompression(path, compressed, true);  // again: stays as it is
  EXPECT_TRUE(Record(path).attributes & FILE_ATTRIBUTE_COMPRESSED);

  files_->SetCompression(path, compressed, false);
  const platform::AttributeRecord decompressed = Record(path);
  EXPECT_FALSE(decompressed.attributes & FILE_ATTRIBUTE_COMPRESSED);
  // Once decompressed, the measured size equals the logical 1 MiB again.
  EXPECT_EQ(files_->CompressedSize(path), 1 << 20);
  // Both access and modification times survive compression and decompression.
  EXPECT_EQ(decompressed.last_access, before.last_access);
  EXPECT_EQ(decompressed.last_write, before.last_write);
  EXPECT_EQ(ReadFile(path), contents);
}

TEST_F(BtrfsOperationsTest, AttributeWordComesFromTheInodeFlagsBtrfsReports) {
  const struct {
    const char* name;
    const char* chattr;  // set on the empty file, before anything is written
    uint32_t word;
  } cases[] = {
      {"plain", "", platform::FILE_ATTRIBUTE_NORMAL},
      {"compress", "+c", FILE_ATTRIBUTE_COMPRESSED},
      {"immutable", "+i", platform::FILE_ATTRIBUTE_SYSTEM},
      {"append-only", "+a", platform::FILE_ATTRIBUTE_SYSTEM},
      // Not seen without opening the file: a change meets it and is refused then.
      {"nocow", "+C", platform::FILE_ATTRIBUTE_NORMAL},
  };
  // Each case gets its own file, set up empty before any write, as chattr requires for some flags.
  for (const auto& c : cases) {
    const std::string path = root_ + c.name;
    WriteFile(path, "");
    // An empty chattr string stands for the plain case, where no command is run.
    if (*c.chattr != '\0') {
      ASSERT_EQ(Shell(std::string("chattr ") + c.chattr + " '" + path + "'"), 0) << c.name;
    }
    EXPECT_EQ(Record(path).attributes, c.word) << c.name;
    // c.chattr + 1 skips the '+', so "+i" becomes "chattr -i"; an immutable or append-only file
    // cannot be deleted while the flag is set.
    if (*c.chattr != '\0') Shell(std::string("chattr -") + (c.chattr + 1) + " '" + path + "'");
  }
  // A folder marked +c reports both the directory bit and the compressed bit.
  ASSERT_EQ(Shell("mkdir '" + root_ + "folder' && chattr +c '" + root_ + "folder'"), 0);
  EXPECT_EQ(Record(root_ + "folder/").attributes, platform::FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED);
}

TEST_F(BtrfsOperationsTest, ReadOnlyOpenAndSharedFilesStayAsTheyWere) {
  const std::string contents = CompressibleText(300000);
  // Every file gets the same contents, so the read-back at the end of each case proves nothing was
  // rewritten.
  for (const char* name : {"readonly", "open", "shared", "reflinked"}) WriteFile(root_ + name, contents);
  // Mode 0444 leads to kNotWritable.
  ASSERT_EQ(chmod((root_ + "readonly").c_str(), 0444), 0);
  // The reflink copy shares its extents with "reflinked", which makes that file kShared.
  ASSERT_EQ(Shell("cp --reflink=always '" + root_ + "reflinked' '" + root_ + "reflink-copy'"), 0);
  // "shared" is moved into a subvolume that is then snapshotted, so its extents are shared with
  // the snapshot.
  ASSERT_EQ(Shell("btrfs -q subvolume create '" + root_ + "sub' && mv '" + root_ + "shared' '" + root_ +
                  "sub/' && btrfs -q subvolume snapshot '" + root_ + "sub' '" + root_ + "snap'"),
            0);
  // No copy-on-write can only be set on an empty file.
  ASSERT_EQ(Shell("touch '" + root_ + "nocow' && chattr +C '" + root_ + "nocow'"), 0);
  WriteFile(root_ + "nocow", contents);
  // Kept open read-only through the loop for the kOpenElsewhere case; once closed, the same file
  // compresses.
  const int held = open((root_ + "open").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  struct Case {
    std::string path;
    platform::ChangeOutcome outcome;
  } cases[] = {
      {root_ + "readonly", platform::ChangeOutcome::kNotWritable},
      {root_ + "open", platform::ChangeOutcome::kOpenElsewhere},
      {root_ + "sub/shared", platform::ChangeOutcome::kShared},
      {root_ + "reflinked", platform::ChangeOutcome::kShared},
      {root_ + "nocow", platform::ChangeOutcome::kNoCopyOnWrite},
  };
  for (const Case& c : cases) {
    // The inode change time before the attempt; equal nanoseconds afterwards mean nothing touched
    // the inode, not even a restore of times.
    const auto before = Stat(c.path);
    EXPECT_EQ(files_->SetCompression(c.path, Record(c.path), true), c.outcome) << c.path;
    EXPECT_FALSE(Record(c.path).attributes & FILE_ATTRIBUTE_COMPRESSED) << c.path;
    // Only a change that was tried puts the times back, which the inode records.
    if (c.outcome != platform::ChangeOutcome::kNoCopyOnWrite) {
      EXPECT_EQ(Stat(c.path).st_ctim.tv_nsec, before.st_ctim.tv_nsec) << c.path << " was touched";
    }
    EXPECT_EQ(ReadFile(c.path), contents);
  }
  close(held);
  // With the descriptor closed, the file that was refused compresses and reports kDone.
  EXPECT_EQ(files_->SetCompression(root_ + "open", Record(root_ + "open"), true), platform::ChangeOutcome::kDone);
  EXPECT_TRUE(Record(root_ + "open").attributes & FILE_ATTRIBUTE_COMPRESSED);
}

// Where each extent of the file lies on the disk.
std::vector<uint64_t> Placement(const std::string& path) {
  // Synced first so delayed allocation has placed the data before the mapping is asked for.
  testing_support::Shell("sync");
  std::vector<uint64_t> placement;
  // Room for 256 extents after the header; the vector is zeroed, so fm_start is 0 and the whole
  // file is mapped.
  std::vector<char> storage(sizeof(fiemap) + 256 * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(storage.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 256;
  const int fd = open(path.c_str(), O_RDONLY);
  // If open or the ioctl fails, an empty vector is returned.
  if (fd >= 0 && ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
    // Only physical addresses, in file order, so two equal vectors mean the data did not move.
    for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) placement.push_back(map->fm_extents[i].fe_physical);
  }
  if (fd >= 0) close(fd);
  return placement;
}

// Leaves `bytes` free on the drive, taken by a preallocated file.
void LeaveFree(const std::string& root, const std::string& name, int64_t bytes) {
  Shell("sync");
  // Available minus the wanted free space; e.g. 100 MiB available and 72 MiB wanted gives a 28 MiB
  // filler.
  const int64_t take = static_cast<int64_t>(std::filesystem::space(root).available) - bytes;
  ASSERT_GT(take, 0);
  // fallocate reserves the blocks without writing them, so filling the drive is fast.
  ASSERT_EQ(Shell("fallocate -l " + std::to_string(take) + " '" + root + name + "' && sync"), 0);
}

TEST_F(BtrfsOperationsTest, WithoutRoomForASecondCopyOnlyTheFlagOfPlainDataChanges) {
  constexpr int64_t kMargin = 64 << 20;  // this drive's: 1 % is less than 64 MiB
  const std::string big = root_ + "big", noise = root_ + "noise";
  const std::string text = CompressibleText(16 << 20);
  WriteFile(big, text);
  WriteFile(noise, IncompressibleBytes(4 << 20));
  // Leaves the margin plus 8 MiB free, less than big's 16 MiB, so there is no room to rewrite big.
  LeaveFree(root_, "filler", kMargin + (8 << 20));

  const auto big_before = Stat(big);
  // Refused with kNoRoom, and nothing changed: no flag, the same change time, the full 16 MiB on
  // disk.
  EXPECT_EQ(files_->SetCompression(big, Record(big), true), platform::ChangeOutcome::kNoRoom);
  EXPECT_FALSE(Record(big).attributes & FILE_ATTRIBUTE_COMPRESSED);
  EXPECT_EQ(Stat(big).st_ctim.tv_nsec, big_before.st_ctim.tv_nsec) << "touched";
  EXPECT_EQ(files_->CompressedSize(big), 16 << 20);

  // btrfs gives up on noise and stores it plain; undoing that is a flag, even on a full drive.
  EXPECT_EQ(files_->SetCompression(noise, Record(noise), true), platform::ChangeOutcome::kDone);
  EXPECT_TRUE(Record(noise).attributes & FILE_ATTRIBUTE_COMPRESSED);
  // Incompressible data stays at its full 4 MiB on disk even with the flag set.
  EXPECT_EQ(files_->CompressedSize(noise), 4 << 20);
  const auto placed = Placement(noise);
  // Free space drops to half the margin, 32 MiB, yet decompressing noise still succeeds; the same
  // placement shows its data was not rewritten.
  LeaveFree(root_, "filler2", kMargin / 2);
  EXPECT_EQ(files_->SetCompression(noise, Record(noise), false), platform::ChangeOutcome::kDone);
  EXPECT_FALSE(Record(noise).attributes & FILE_ATTRIBUTE_COMPRESSED);
  EXPECT_EQ(Placement(noise), placed);
  // The refused file still reads back unchanged.
  EXPECT_EQ(ReadFile(big), text);
}

TEST_F(BtrfsOperationsTest, TrialReadLeavesTheAccessTime) {
  const std::string path = root_ + "tried";
  WriteFile(path, CompressibleText(200000));
  SetTimes(path, 1000000000, 1100000000);
  std::vector<char> buffer(1 << 20);
  // Returns the bytes read, 200000, which is less than the 1 MiB buffer.
  EXPECT_EQ(files_->ReadFileStart(path, buffer.data(), buffer.size()), 200000);
  // The trial read left the access time where SetTimes put it.
  EXPECT_EQ(Stat(path).st_atim.tv_sec, 1000000000);
  // The image is mounted strictatime: an ordinary read does move it.
  ReadFile(path);
  EXPECT_NE(Stat(path).st_atim.tv_sec, 1000000000);
}

TEST_F(BtrfsOperationsTest, SpecialFilesAreNeverTriedOrChanged) {
  ASSERT_EQ(mkfifo((root_ + "fifo").c_str(), 0600), 0);
  // The link points at "text"; if it were followed, "text" would be compressed, which the check
  // after the loop rules out.
  ASSERT_EQ(symlink("text", (root_ + "link").c_str()), 0);
  WriteFile(root_ + "text", CompressibleText(100000));
  std::vector<char> buffer(1024);
  for (const std::string& path : {root_ + "fifo", root_ + "link"}) {
    // -1 for both the FIFO and the link; opening a FIFO for reading with no writer would block.
    EXPECT_EQ(files_->ReadFileStart(path, buffer.data(), buffer.size()), -1) << path;
    // Must not block or follow, and must not say it was done.
    EXPECT_EQ(files_->SetCompression(path, platform::AttributeRecord{}, true), platform::ChangeOutcome::kOther) << path;
  }
  EXPECT_FALSE(Record(root_ + "text").attributes & FILE_ATTRIBUTE_COMPRESSED);
}

size_t ExtentCount(platform::DefragVolume& volume, const std::string& path) {
  std::vector<platform::FileExtent> extents;
  // Opens the volume and the file for each count and closes both; a failed step is a test failure
  // but the size is still returned.
  EXPECT_TRUE(volume.OpenVolume(path));
  EXPECT_TRUE(volume.OpenFile(path));
  EXPECT_EQ(volume.GetFileExtents(1 << 20, extents), platform::RequestStatus::kOk);
  volume.CloseFile();
  volume.CloseVolume();
  return extents.size();
}

// Interleaved, synced appends leave the two files' extents alternating on disk.
void WriteFragmented(const std::string& path, const std::string& other, const std::string& contents) {
  // Each 64 KiB chunk goes to path and then to other, with an fsync after each, so allocation
  // alternates between the two; e.g. 2 MiB gives 32 chunks per file. The opens are not checked.
  const int a = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int b = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const size_t chunk = 64 * 1024;
  for (size_t offset = 0; offset < contents.size(); offset += chunk) {
    // The last chunk is shorter when the size is not a multiple of 64 KiB.
    const size_t length = std::min(chunk, contents.size() - offset);
    ASSERT_EQ(write(a, contents.data() + offset, length), static_cast<ssize_t>(length));
    fsync(a);
    ASSERT_EQ(write(b, contents.data() + offset, length), static_cast<ssize_t>(length));
    fsync(b);
  }
  close(a);
  close(b);
}

TEST_F(BtrfsOperationsTest, FragmentedFileEndsWithFewerExtentsAndTheSameBytes) {
  const std::string path = root_ + "fragmented";
  const std::string contents = IncompressibleBytes(2 << 20);
  WriteFragmented(path, root_ + "interleaved", contents);
  SetTimes(path, 1000000000, 1100000000);
  const auto volume = platform::MakeLinuxDefragVolume();
  const size_t before = ExtentCount(*volume, path);
  // Precondition: the interleaved writes really produced more than one extent.
  ASSERT_GT(before, 1u);

  EngineWithLog engine;
  engine::DScan& scan = engine.scan;
  engine::Defragmenter defragmenter(*files_, *volume);
  const platform::AttributeRecord record = Record(path);
  // The reason text is passed through to the log event.
  defragmenter.DefragmentFile(scan, path, record, "Defragment by request");

  EXPECT_LT(ExtentCount(*volume, path), before);
  EXPECT_EQ(Record(path).last_access, record.last_access);
  EXPECT_EQ(Record(path).last_write, record.last_write);
  EXPECT_EQ(ReadFile(path), contents);
  // ReadLogEvents joins an event's fields with '|'; the raw file separates them with tabs, and the
  // event name carries a trailing space in both.
  EXPECT_THAT(testing_support::ReadLogEvents(engine.LogPath()),
              testing::ElementsAre("Defragmented |" + path + "|Defragment by request"));
  std::string raw = ReadFile(engine.LogPath());
  EXPECT_NE(raw.find("\tDefragmented \t"), std::string::npos);

  // Shared with a snapshot: never moved.
  ASSERT_EQ(Shell("btrfs -q subvolume create '" + root_ + "sub'"), 0);
  WriteFragmented(root_ + "sub/fragmented", root_ + "sub/interleaved", contents);
  ASSERT_EQ(Shell("btrfs -q subvolume snapshot '" + root_ + "sub' '" + root_ + "snap'"), 0);
  const size_t shared_before = ExtentCount(*volume, root_ + "sub/fragmented");
  defragmenter.DefragmentFile(scan, root_ + "sub/fragmented", Record(root_ + "sub/fragmented"), "Defragment by request");
  // The shared file keeps its extent count, and the log gains an Unchanged event naming the
  // reason.
  EXPECT_EQ(ExtentCount(*volume, root_ + "sub/fragmented"), shared_before);
  EXPECT_THAT(testing_support::ReadLogEvents(engine.LogPath()),
              testing::ElementsAre("Defragmented |" + path + "|Defragment by request",
                                   "Unchanged|" + root_ + "sub/fragmented|Shared with a snapshot or reflink"));
}


// The extents told through the listed folder are those the open file tells, for a fragmented, a
// whole, an inline and an empty file; a subvolume's file is not looked up through another's
// folder. The defragmenter, handed the entries, still moves the fragmented file.
TEST_F(BtrfsOperationsTest, AListedFolderTellsAFileExtentsWithoutOpeningIt) {
  // The listed folder holds a subvolume "sub", whose file must not be looked up through this
  // folder.
  ASSERT_EQ(Shell("mkdir '" + root_ + "listed' && btrfs -q subvolume create '" + root_ + "listed/sub'"), 0);
  const std::string folder = root_ + "listed/";
  // The interleaving partner lives outside the folder, so it is not listed.
  WriteFragmented(folder + "fragmented", root_ + "interleaved", IncompressibleBytes(2 << 20));
  WriteFile(folder + "whole", IncompressibleBytes(1 << 20));
  WriteFile(folder + "inline", "a few bytes");
  WriteFile(folder + "empty", "");
  WriteFile(folder + "sub/inner", IncompressibleBytes(1 << 16));
  ASSERT_EQ(Shell("sync"), 0);  // extents are in the tree once written out
  const auto volume = platform::MakeLinuxDefragVolume();
  EngineWithLog engine;
  engine::Defragmenter defragmenter(*files_, *volume);

  platform::DirectoryReader reader;
  ASSERT_TRUE(reader.Open(folder));
  platform::DirEntry entry;
  std::vector<std::string> told;
  while (reader.Next(entry)) {
    // The . and .. entries are skipped.
    if (entry.name == "." || entry.name == "..") continue;
    std::vector<platform::FileExtent> extents;
    if (entry.name == "sub") {
      // The subvolume entry fails even when handed its inner file's record.
      EXPECT_EQ(volume->GetEntryExtents(entry, Record(folder + "sub/inner"), extents), platform::RequestStatus::kFailed);
      continue;
    }
    const platform::AttributeRecord record = Record(folder + entry.name);
    ASSERT_EQ(volume->GetEntryExtents(entry, record, extents), platform::RequestStatus::kOk) << entry.name;
    // The count told through the listed entry must match the count from opening the file.
    EXPECT_EQ(extents.size(), ExtentCount(*volume, folder + entry.name)) << entry.name;
    // Counts above one are written as 2, so the expected set does not depend on how many fragments
    // the writes made; e.g. seven extents become "fragmented 2".
    told.push_back(entry.name + " " + std::to_string(extents.size() > 1 ? 2 : extents.size()));
    // Hands the listed entry to the defragmenter; only "fragmented" leads to an event, while the
    // whole, inline and empty files log nothing.
    defragmenter.DefragmentFile(engine.scan, folder + entry.name, record, "Defragment by request", {&entry, true});
  }
  EXPECT_THAT(told, testing::UnorderedElementsAre("fragmented 2", "whole 1", "inline 0", "empty 0"));
  EXPECT_THAT(testing_support::ReadLogEvents(engine.LogPath()),
              testing::ElementsAre("Defragmented |" + folder + "fragmented|Defragment by request"));
}

// Writes `text` at `offset`, or at the end with a negative offset, as another program would.
void WriteAsAnotherProgram(const std::string& path, off_t offset, const std::string& text) {
  // A negative offset opens with O_APPEND; otherwise pwrite writes at the given offset.
  const int fd = open(path.c_str(), O_WRONLY | (offset < 0 ? O_APPEND : 0));
  ASSERT_GE(fd, 0);
  const ssize_t written = offset < 0 ? write(fd, text.data(), text.size()) : pwrite(fd, text.data(), text.size(), offset);
  EXPECT_EQ(written, static_cast<ssize_t>(text.size()));
  close(fd);
}

// A write between the engine's reading of the record and the end of its change keeps its own
// modification time: put back to the record's, make and backup tools would miss the write.
TEST_F(BtrfsOperationsTest, AWriteAfterTheRecordWasReadKeepsItsModificationTime) {
  EngineWithLog engine;
  engine::DScan& scan = engine.scan;
  const auto volume = platform::MakeLinuxDefragVolume();
  engine::Defragmenter defragmenter(*files_, *volume);

  struct Case {
    const char* name;
    bool defragment;  // else compress
    // Cases cover compression and defragmentation, each with an overwrite inside the file and an
    // append.
    off_t offset;     // negative: appended
  } cases[] = {
      {"compressed-overwritten", false, 4096},
      {"compressed-appended", false, -1},
      {"defragmented-overwritten", true, 4096},
      {"defragmented-appended", true, -1},
  };
  for (const Case& c : cases) {
    const std::string path = root_ + c.name;
    std::string contents = CompressibleText(1 << 20);
    if (c.defragment) {
      WriteFragmented(path, path + "-interleaved", contents);
    } else {
      WriteFile(path, contents);
    }
    SetTimes(path, 1000000000, 1100000000);
    // The record is read before the other write, so its last_write is already stale.
    const platform::AttributeRecord record = Record(path);
    WriteAsAnotherProgram(path, c.offset, "written meanwhile");
    // The expected bytes: the 17 characters of "written meanwhile" appended, or replacing those at
    // offset 4096.
    contents = c.offset < 0 ? contents + "written meanwhile" : contents.replace(4096, 17, "written meanwhile");
    const auto written = Stat(path).st_mtim;
    // The write must have moved the modification time away from the value SetTimes set, else the
    // checks below prove nothing.
    ASSERT_NE(written.tv_sec, 1100000000);

    if (c.defragment) {
      defragmenter.DefragmentFile(scan, path, record, "Defragment by request");
    } else {
      EXPECT_EQ(files_->SetCompression(path, record, true), platform::ChangeOutcome::kDone) << c.name;
      EXPECT_TRUE(Record(path).attributes & FILE_ATTRIBUTE_COMPRESSED) << c.name;
    }
    // Both seconds and nanoseconds must equal the other writer's time, not the record's.
    EXPECT_EQ(Stat(path).st_mtim.tv_sec, written.tv_sec) << c.name;
    EXPECT_EQ(Stat(path).st_mtim.tv_nsec, written.tv_nsec) << c.name;
    EXPECT_EQ(ReadFile(path), contents) << c.name;
  }
}


// True when any extent of the file is stored compressed, as btrfs tells it to anyone.
bool StoredCompressed(const std::string& path) {
  // Room for 512 extents; FIEMAP_FLAG_SYNC flushes the file's dirty data before it is mapped.
  std::vector<char> storage(sizeof(fiemap) + 512 * sizeof(fiemap_extent));
  auto* map = reinterpret_cast<fiemap*>(storage.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = 512;
  const int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  // Failures are reported, but the loop still runs over whatever the header holds.
  EXPECT_EQ(ioctl(fd, FS_IOC_FIEMAP, map), 0) << path;
  close(fd);
  for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
    // FIEMAP_EXTENT_ENCODED marks an extent whose data is stored encoded, which includes
    // compressed.
    if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_ENCODED) return true;
  }
  return false;
}

// Before 6.15 a decompression is a plain rewrite: it leaves whole compressed extents as they are,
// and a compress mount option or a compression property compresses what it rewrites. That is no
// decompression, whatever the flag says.
TEST_F(BtrfsOperationsTest, ADecompressionCompressedAgainIsNotDone) {
  // The destructor turns the simulation off even when an ASSERT leaves the test early.
  struct ResetSwitch {
    ~ResetSwitch() { platform::SimulateNoUncompressedRewrite(false); }
  } reset;
  // A second scratch volume mounted compress=zstd, where every write is compressed.
  testing_support::ScratchBtrfs compressing(256, "compress=zstd");
  struct Case {
    std::string path;
    bool property;
    bool older_kernel;
    platform::ChangeOutcome outcome;
  } cases[] = {
      {root_ + "property", true, true, platform::ChangeOutcome::kStillCompressed},
      {compressing.root() + "mount-option", false, true, platform::ChangeOutcome::kStillCompressed},
      {root_ + "plain", false, true, platform::ChangeOutcome::kStillCompressed},
      {compressing.root() + "today", false, false, platform::ChangeOutcome::kDone},
      {root_ + "property-today", true, false, platform::ChangeOutcome::kDone},
  };
  for (const Case& c : cases) {
    const std::string contents = CompressibleText(1 << 20);
    WriteFile(c.path, contents);
    // The first compression must succeed in every case.
    EXPECT_EQ(files_->SetCompression(c.path, Record(c.path), true), platform::ChangeOutcome::kDone) << c.path;
    if (c.property) {
      ASSERT_EQ(Shell("btrfs property set '" + c.path + "' compression zstd"), 0);
    }
    ASSERT_TRUE(StoredCompressed(c.path)) << c.path;
    // The switch is set only around the decompression call, so the setup and the checks run
    // normally.
    platform::SimulateNoUncompressedRewrite(c.older_kernel);
    EXPECT_EQ(files_->SetCompression(c.path, Record(c.path), false), c.outcome) << c.path;
    platform::SimulateNoUncompressedRewrite(false);
    const bool done = c.outcome == platform::ChangeOutcome::kDone;
    // kDone holds exactly when no extent is stored encoded any more.
    EXPECT_EQ(StoredCompressed(c.path), !done) << c.path;
    // The flag tells what the data is, so the next pass sees the file as it is.
    EXPECT_EQ((Record(c.path).attributes & FILE_ATTRIBUTE_COMPRESSED) != 0, !done) << c.path;
    EXPECT_EQ(ReadFile(c.path), contents) << c.path;
  }
}

}  // namespace
