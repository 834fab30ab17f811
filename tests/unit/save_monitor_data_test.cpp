// Merging a monitor's table into the use data and hash index files: the bytes on disk, the merge
// rule, missing, foreign and damaged files, and saves that must write nothing.
#include "watcher/save_monitor_data.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/change_notifier.h"
#include "shared/path_hash.h"
#include "shared/use_data_file.h"
#include "shared/use_data_format.h"
#include "shared/use_data_stream.h"
#include "shell_command.h"
#include "temp_dir.h"
#include "watcher/least_recently_used.h"
#include "watcher/use_table.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
using watcher::SaveResult;

// One use record flattened into comparable fields, so a whole file's records can be checked with a
// single EXPECT_EQ. The defaulted == compares every field in declaration order.
struct Row {
  std::string path;
  int32_t hash;
  int64_t last_use;
  int64_t mean_interval;
  int64_t use_count;
  bool operator==(const Row&) const = default;
};

// Lets gtest print a Row field by field in failure messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.path << " #" << row.hash << " last " << row.last_use << " mean " << row.mean_interval
             << " uses " << row.use_count << "}";
}

// The cast to int32_t lets the hash be compared directly with the int32_t hashes that Records and
// IndexHashes read back from the files.
int32_t HashOf(const std::string& path) { return static_cast<int32_t>(shared::PathHash(path)); }

// `count` uses of `path`, `interval` seconds apart from `first`: after two or more uses the entry's
// mean interval is `interval`.
void Use(watcher::UseTable& table, const std::string& path, int64_t first, int64_t interval = 0, int count = 1) {
  // Use i is recorded at time first + i * interval. For example, first 1000, interval 30 and count
  // 3 give 1000, 1030 and 1060, so LastUse is 1060, as the c.txt row below expects.
  for (int i = 0; i < count; ++i) table.RecordUse(platform::kChangeModified, path, first + i * interval);
}

// Builds the lowest byte first, so 5 becomes the bytes 05 00 00 00. This matches the order in
// which IndexHashes reads entries back, and it lets tests hand-build headers and index entries.
std::string Int32Bytes(int32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF));
  return bytes;
}

// Each test gets a fresh temporary directory, so no file is left over from another test. files
// names the use data and index paths inside that directory.
class SaveMonitorDataTest : public ::testing::Test {
 protected:
  // Uses SaveMonitorData's default size bound. Only the bound test passes its own.
  SaveResult Save(const watcher::UseTable& table) { return watcher::SaveMonitorData(table, files); }

  // The records of the use data file, which must be a whole stream of our format.
  std::vector<Row> Records() const {
    // EXPECT rather than ASSERT, so the rows that could be read are still returned and the
    // comparison that follows shows what survived.
    const shared::UseData data = shared::ReadUseData(files.data_path);
    EXPECT_TRUE(data.Whole()) << "the use data file is not whole";
    std::vector<Row> rows;
    shared::UseRecordReader reader(data.content);
    shared::UseRecord record;
    // Next returns false at the end of the content and also on a record it cannot read. Either way
    // the loop stops with the rows read so far.
    while (reader.Next(record)) {
      rows.push_back(Row{std::string(record.Path), record.PathHash, record.LastUse, record.MeanInterval, record.UseCount});
    }
    return rows;
  }

  std::vector<int32_t> IndexHashes() const {
    const std::string bytes = ReadFile(files.index_path);
    EXPECT_TRUE(shared::HasFormatTag(bytes)) << "the index has no header";
    // A remainder other than zero means a partial entry after the header.
    EXPECT_EQ((bytes.size() - shared::kHeaderSize) % 4, 0u);
    std::vector<int32_t> hashes;
    // The at + 4 <= size condition stops before a trailing partial entry, so nothing past the end
    // is read even when the check above fails.
    for (size_t at = shared::kHeaderSize; at + 4 <= bytes.size(); at += 4) {
      uint32_t bits = 0;
      // The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the higher
      // bits.
      for (size_t b = 0; b < 4; ++b) bits |= uint32_t{static_cast<unsigned char>(bytes[at + b])} << (8 * b);
      hashes.push_back(static_cast<int32_t>(bits));
    }
    return hashes;
  }

  // The content passed in must already start with a header, such as LoneHeader or a hand-built
  // one. The compressed result is written as the use data file.
  void WriteUseData(const std::string& content) const { WriteFile(files.data_path, *shared::DeflateUseData(content)); }

  // dir is declared before files on purpose: members are built in declaration order, and files'
  // initializer needs dir.path().
  testing_support::TempDir dir;
  // Both paths are fixed by the directory, so two Saves in one test merge into the same pair of
  // files.
  const watcher::UseDataFiles files = watcher::UseDataFilesIn(dir.path());
};

TEST_F(SaveMonitorDataTest, FirstSaveCreatesBothFiles) {
  watcher::UseTable table;
  Use(table, "/home/me/a.txt", 1000);
  // Uses at 1000 and 1100 give LastUse 1100, mean interval 100 and 2 uses.
  Use(table, "/home/me/b.txt", 1000, 100, 2);
  Use(table, "/home/me/c.txt", 1000, 30, 3);
  // ASSERT, so no record is read after a failed save.
  ASSERT_EQ(Save(table), SaveResult::kSaved);

  EXPECT_EQ(Records(), (std::vector<Row>{
                           // Used once: the table's field holds that use's time; the file holds 1.
                           {"/home/me/a.txt", HashOf("/home/me/a.txt"), 1000, 1, 1},
                           {"/home/me/b.txt", HashOf("/home/me/b.txt"), 1100, 100, 2},
                           {"/home/me/c.txt", HashOf("/home/me/c.txt"), 1060, 30, 3},
                       }));
  // Each new hash is appended, so the index keeps the order of the records here.
  EXPECT_EQ(IndexHashes(),
            (std::vector<int32_t>{HashOf("/home/me/a.txt"), HashOf("/home/me/b.txt"), HashOf("/home/me/c.txt")}));
  // One zlib stream at level 9.
  EXPECT_EQ(ReadFile(files.data_path).substr(0, 2), "\x78\xDA");
}

TEST_F(SaveMonitorDataTest, TwoPathsWithOneHashShareAnIndexEntryAndKeepTheirRecords) {
  // Anagram names in one folder have the same hash.
  ASSERT_EQ(HashOf("/d/ab.txt"), HashOf("/d/ba.txt"));
  // The hash is taken once and shared by both expected rows and the index.
  const int32_t hash = HashOf("/d/ab.txt");
  watcher::UseTable first;
  Use(first, "/d/ab.txt", 500);
  Use(first, "/d/ba.txt", 600);
  // Both paths get their own record, but the index holds each hash once, so it has a single entry.
  ASSERT_EQ(Save(first), SaveResult::kSaved);
  EXPECT_EQ(IndexHashes(), std::vector<int32_t>{hash});

  // Each later use finds its own record by length and bytes.
  watcher::UseTable second;
  Use(second, "/d/ba.txt", 700);
  // The second save finds ba.txt's record by comparing paths, not just hashes, so ab.txt's record
  // keeps its single use at 500.
  ASSERT_EQ(Save(second), SaveResult::kSaved);
  // The merged record has LastUse 700 and 2 uses. Its mean is (1 * 1 + 1 * 1) / 2 = 1.
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/ab.txt", hash, 500, 1, 1}, {"/d/ba.txt", hash, 700, 1, 2}}));
  EXPECT_EQ(IndexHashes(), std::vector<int32_t>{hash});
}

TEST_F(SaveMonitorDataTest, MergeWeighsBothMeansByTheirUses) {
  watcher::UseTable stored;
  Use(stored, "/d/f", 1000, 600, 3);  // 3 uses, mean 600
  ASSERT_EQ(Save(stored), SaveResult::kSaved);
  // Uses at 1000, 1600 and 2200, 600 seconds apart, leave LastUse 2200.
  ASSERT_EQ(Records(), (std::vector<Row>{{"/d/f", HashOf("/d/f"), 2200, 600, 3}}));

  watcher::UseTable once;
  Use(once, "/d/f", 9000);
  ASSERT_EQ(Save(once), SaveResult::kSaved);
  // (1 * 1 + 600 * 3) / 4 = 1801 / 4, truncated.
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/f", HashOf("/d/f"), 9000, 450, 4}}));
}

TEST_F(SaveMonitorDataTest, AfterTheIndexIsDeletedThePathsFirstRecordStaysTheOneMergedInto) {
  watcher::UseTable table;
  Use(table, "/d/f", 100);
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  // After this, the save no longer knows that /d/f's hash is stored.
  ASSERT_EQ(unlink(files.index_path.c_str()), 0);

  // The same table is saved again. With no index to show the hash is known, the record is appended
  // rather than merged.
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/f", HashOf("/d/f"), 100, 1, 1}, {"/d/f", HashOf("/d/f"), 100, 1, 1}}));
  // The index is made again, with the one hash this save wrote.
  EXPECT_EQ(IndexHashes(), std::vector<int32_t>{HashOf("/d/f")});

  watcher::UseTable later;
  Use(later, "/d/f", 400);
  // Only the first /d/f record takes the merge: LastUse 400, 2 uses, mean (1 + 1) / 2 = 1. The
  // duplicate after it is left as it was.
  ASSERT_EQ(Save(later), SaveResult::kSaved);
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/f", HashOf("/d/f"), 400, 1, 2}, {"/d/f", HashOf("/d/f"), 100, 1, 1}}));
}

TEST_F(SaveMonitorDataTest, AfterTheUseDataIsDeletedKnownHashesAreSearchedAndAppended) {
  watcher::UseTable table;
  Use(table, "/d/a", 100);
  Use(table, "/d/b", 100);
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  const std::string index_before = ReadFile(files.index_path);
  // The index stays, so both hashes still count as stored.
  ASSERT_EQ(unlink(files.data_path.c_str()), 0);

  watcher::UseTable again;
  Use(again, "/d/b", 300);
  // /d/b's hash is in the index, so the save searches the new, empty use data. It finds no record
  // and appends one.
  ASSERT_EQ(Save(again), SaveResult::kSaved);
  // /d/a's record went with the deleted file. Only this save's path is in the new one.
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/b", HashOf("/d/b"), 300, 1, 1}}));
  // Byte-identical, because /d/b's hash was already indexed.
  EXPECT_EQ(ReadFile(files.index_path), index_before);
}

TEST_F(SaveMonitorDataTest, AForeignTagDropsTheStoredRecords) {
  // A hand-built header whose tag differs from this program's.
  std::string older = Int32Bytes(5) + "1.3.3";
  shared::AppendUseRecord(older, shared::UseRecord{"/d/old", HashOf("/d/old"), 1, 1, 1});
  // Compressed like a real file, so only the tag makes it foreign.
  WriteUseData(older);
  watcher::UseTable table;
  Use(table, "/d/new", 50);
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/new", HashOf("/d/new"), 50, 1, 1}}));

  // A foreign index is made anew too.
  WriteFile(files.index_path, Int32Bytes(5) + "1.3.3" + Int32Bytes(HashOf("/d/old")));
  watcher::UseTable other;
  Use(other, "/d/other", 60);
  ASSERT_EQ(Save(other), SaveResult::kSaved);
  EXPECT_EQ(IndexHashes(), std::vector<int32_t>{HashOf("/d/other")});
}

// A file this save cannot take its records from may be a newer program's: the save replaces it,
// but keeps it as Morvast.velnr.old (one generation), in place of whatever had that name.
TEST_F(SaveMonitorDataTest, AFileOfAnotherFormatIsKeptAsOldBeforeItIsReplaced) {
  std::string newer = Int32Bytes(5) + "1.3.5";
  shared::AppendUseRecord(newer, shared::UseRecord{"/d/newer", HashOf("/d/newer"), 1, 1, 1});
  std::string ours = shared::LoneHeader();
  shared::AppendUseRecord(ours, shared::UseRecord{"/d/ours", HashOf("/d/ours"), 1, 1, 1});
  const std::string elsewhere = dir.path() + "elsewhere";
  const std::string old_path = files.data_path + ".old";
  // Each case is one file at the use data path, plus whatever is made at the .old name before the
  // save.
  const struct {
    const char* name;
    std::string file;
    const char* old_name_holds;  // made before the save, in the program directory
    bool kept;
  } cases[] = {
      {"another tag", *shared::DeflateUseData(newer), "true", true},
      {"not a zlib stream", "\x78\x9c not deflate data", "true", true},
      {"another tag, a link at the old name", *shared::DeflateUseData(newer), "ln -s elsewhere Morvast.velnr.old", true},
      {"another tag, a FIFO at the old name", *shared::DeflateUseData(newer), "mkfifo Morvast.velnr.old", true},
      {"our own format", *shared::DeflateUseData(ours), "true", false},
  };
  for (const auto& c : cases) {
    // Reset in every case, so a write through the link in any case shows.
    WriteFile(elsewhere, "not to be written");
    // The .old and the index left by the previous case are removed, so each case starts without
    // them.
    ASSERT_EQ(testing_support::Shell("cd '" + dir.path() + "' && rm -f Morvast.velnr.old Morvast.velni && " + c.old_name_holds), 0);
    WriteFile(files.data_path, c.file);
    watcher::UseTable table;
    Use(table, "/d/new", 50);
    ASSERT_EQ(Save(table), SaveResult::kSaved) << c.name;
    struct stat info {};
    // lstat rather than stat: a link still at the old name does not count as a file, and it is not
    // followed.
    const bool old_is_file = lstat(old_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    EXPECT_EQ(old_is_file, c.kept) << c.name;
    if (old_is_file) {
      EXPECT_EQ(ReadFile(old_path), c.file) << c.name;
    }
    EXPECT_EQ(ReadFile(elsewhere), "not to be written") << c.name;
    // back(), because the "our own format" case keeps /d/ours ahead of the new record.
    EXPECT_EQ(Records().back(), (Row{"/d/new", HashOf("/d/new"), 50, 1, 1})) << c.name;
  }
}

TEST_F(SaveMonitorDataTest, ASaveOfKnownPathsLeavesTheIndexUntouched) {
  watcher::UseTable table;
  Use(table, "/d/a", 100);
  Use(table, "/d/b", 100);
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  struct stat before {};
  // Time stamp and inode are taken before the second save.
  ASSERT_EQ(stat(files.index_path.c_str(), &before), 0);
  const std::string bytes_before = ReadFile(files.index_path);
  // Past the file system's time stamp granularity, so a write would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  watcher::UseTable known;
  Use(known, "/d/b", 200);
  Use(known, "/d/a", 300);
  // Both paths are already indexed, so the index needs no write.
  ASSERT_EQ(Save(known), SaveResult::kSaved);
  struct stat after {};
  ASSERT_EQ(stat(files.index_path.c_str(), &after), 0);
  EXPECT_EQ(ReadFile(files.index_path), bytes_before);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // The inode check catches a file replaced by rename even when its bytes and time stamp match.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Records stay in file order a then b, whatever order the table used them in. Each now has 2
  // uses.
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/a", HashOf("/d/a"), 300, 1, 2}, {"/d/b", HashOf("/d/b"), 200, 1, 2}}));
}

TEST_F(SaveMonitorDataTest, ADamagedTailKeepsTheRecordsBeforeIt) {
  std::string content = shared::LoneHeader();
  shared::AppendUseRecord(content, shared::UseRecord{"/d/kept", HashOf("/d/kept"), 10, 1, 1});
  // The offset where the second record starts.
  const size_t damaged_at = content.size();
  shared::AppendUseRecord(content, shared::UseRecord{"/d/lost", HashOf("/d/lost"), 10, 1, 1});
  const struct {
    const char* name;
    std::string use_data;
  } cases[] = {
      {"record cut short", content.substr(0, content.size() - 3)},
      {"PathLength beyond the end", content.substr(0, damaged_at) + std::string("\xFF\xFF", 2) +
                                        content.substr(damaged_at + 2)},
  };
  for (const auto& c : cases) {
    WriteUseData(c.use_data);
    // The return value is ignored, since on the first case there may be no index yet.
    unlink(files.index_path.c_str());
    watcher::UseTable table;
    Use(table, "/d/new", 20);
    ASSERT_EQ(Save(table), SaveResult::kSaved) << c.name;
    // Only the intact first record survives. The new one is appended after it.
    EXPECT_EQ(Records(), (std::vector<Row>{{"/d/kept", HashOf("/d/kept"), 10, 1, 1},
                                           {"/d/new", HashOf("/d/new"), 20, 1, 1}}))
        << c.name;
  }
  // A file cut inside the zlib stream itself.
  unlink(files.data_path.c_str());
  unlink(files.index_path.c_str());
  watcher::UseTable many;
  // Enough records that half the compressed stream decodes to some of them but not all.
  for (int i = 0; i < 3000; ++i) Use(many, "/d/f" + std::to_string(i), 100);
  ASSERT_EQ(Save(many), SaveResult::kSaved);
  const std::string stream = ReadFile(files.data_path);
  WriteFile(files.data_path, stream.substr(0, stream.size() / 2));
  watcher::UseTable one;
  Use(one, "/d/new", 20);
  ASSERT_EQ(Save(one), SaveResult::kSaved);
  const std::vector<Row> rows = Records();
  // Bounds rather than an exact count, since how many records half the stream holds depends on the
  // compression.
  ASSERT_GT(rows.size(), 2u);
  EXPECT_LT(rows.size(), 3001u);
  EXPECT_EQ(rows.front().path, "/d/f0");
  EXPECT_EQ(rows.back().path, "/d/new");
}

TEST_F(SaveMonitorDataTest, SavesThatCannotReadOrWriteTheirFilesWriteNothing) {
  watcher::UseTable table;
  Use(table, "/d/a", 100);
  const std::string elsewhere = dir.path() + "elsewhere";
  // A valid empty use data file, so a followed link would read well. The test checks that
  // elsewhere never changes.
  WriteFile(elsewhere, *shared::DeflateUseData(shared::LoneHeader()));
  const struct {
    const char* name;
    std::string command;  // run in the program directory
    SaveResult result;
  } cases[] = {
      // The use data file exists but cannot be read: rewriting it would lose its records.
      {"use data is a link", "ln -s elsewhere Morvast.velnr", SaveResult::kDataUnreadable},
      {"use data is a folder", "mkdir Morvast.velnr", SaveResult::kDataUnreadable},
      {"use data is a FIFO", "mkfifo Morvast.velnr", SaveResult::kDataUnreadable},
      // The index can neither be opened nor made.
      {"index is a link", "ln -s elsewhere Morvast.velni", SaveResult::kIndexUnavailable},
      {"index is a folder", "mkdir Morvast.velni", SaveResult::kIndexUnavailable},
  };
  for (const auto& c : cases) {
    // rm -rf rather than rm -f, because earlier cases leave folders.
    ASSERT_EQ(testing_support::Shell("cd '" + dir.path() + "' && rm -rf Morvast.velnr Morvast.velni && " + c.command), 0);
    const std::string elsewhere_before = testing_support::ReadFile(elsewhere);
    EXPECT_EQ(Save(table), c.result) << c.name;
    struct stat info {};
    // lstat again, so a link or folder in place is not taken for a written file.
    const bool data_is_file = lstat(files.data_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    const bool index_is_file = lstat(files.index_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    EXPECT_FALSE(data_is_file) << c.name << ": a use data file was written";
    EXPECT_FALSE(index_is_file) << c.name << ": an index file was written";
    EXPECT_EQ(testing_support::ReadFile(elsewhere), elsewhere_before) << c.name << ": the link was followed";
  }
  // No folder to write in at all.
  watcher::UseDataFiles nowhere = watcher::UseDataFilesIn(dir.path() + "missing/");
  // The missing/ folder does not exist, so no file can be made in it.
  EXPECT_EQ(watcher::SaveMonitorData(table, nowhere), SaveResult::kWriteFailed);
}

TEST_F(SaveMonitorDataTest, PathsThatNoRecordCanHoldAreLeftOut) {
  watcher::UseTable table;
  Use(table, "/d/a", 100);
  // 70003 bytes is more than 16 bits can hold, which is 65535.
  Use(table, "/d/" + std::string(70000, 'x'), 100);  // PathLength has 16 bits
  Use(table, "/d/b", 100);
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  // Only the long path is dropped. The records on either side keep their order.
  EXPECT_EQ(Records(), (std::vector<Row>{{"/d/a", HashOf("/d/a"), 100, 1, 1}, {"/d/b", HashOf("/d/b"), 100, 1, 1}}));
}

TEST_F(SaveMonitorDataTest, AtItsBoundTheUseDataDropsTheLeastRecentlyUsedRecordsForNewOnes) {
  // Room for the header and exactly four records with 5-character paths.
  const size_t bound = shared::kHeaderSize + 4 * shared::UseRecordSize(5);  // four paths /d/fN
  const auto save = [&](const std::vector<std::pair<std::string, int64_t>>& uses) {
    watcher::UseTable table;
    for (const auto& [path, time] : uses) Use(table, path, time);
    // Passes the bound that the fixture's Save leaves at its default.
    return watcher::SaveMonitorData(table, files, bound);
  };
  const auto row = [](const std::string& path, int64_t last_use, int64_t uses = 1) {
    return Row{path, HashOf(path), last_use, 1, uses};
  };
  // Four records fill the bound exactly, so nothing is dropped.
  ASSERT_EQ(save({{"/d/f0", 100}, {"/d/f1", 101}, {"/d/f2", 102}, {"/d/f3", 103}}), SaveResult::kSaved);
  ASSERT_EQ(save({{"/d/f4", 200}}), SaveResult::kSaved);
  // Adding f4 forces one record out. f0, with LastUse 100, is the lowest.
  EXPECT_EQ(Records(), (std::vector<Row>{row("/d/f1", 101), row("/d/f2", 102), row("/d/f3", 103), row("/d/f4", 200)}));
  // A merged record counts by its new LastUse; the oldest left goes.
  ASSERT_EQ(save({{"/d/f1", 300}, {"/d/f5", 301}}), SaveResult::kSaved);
  // f1 is merged in place to 300 with 2 uses, and f5 is appended. f2, at 102, is then the lowest
  // and goes.
  EXPECT_EQ(Records(), (std::vector<Row>{row("/d/f1", 300, 2), row("/d/f3", 103), row("/d/f4", 200), row("/d/f5", 301)}));
  // A dropped path that comes back gets a record again: its hash, still indexed, finds none.
  ASSERT_EQ(save({{"/d/f0", 400}}), SaveResult::kSaved);
  EXPECT_EQ(Records(), (std::vector<Row>{row("/d/f1", 300, 2), row("/d/f4", 200), row("/d/f5", 301), row("/d/f0", 400)}));
  // Hashes of dropped records stay in the index. f0 through f5 make 6.
  EXPECT_EQ(IndexHashes().size(), 6u);
  // One table larger than the bound keeps its most recent uses.
  unlink(files.data_path.c_str());
  // With the data file gone, this table alone has six records for a bound of four.
  ASSERT_EQ(save({{"/d/f6", 509}, {"/d/f7", 501}, {"/d/f8", 508}, {"/d/f9", 502}, {"/d/fa", 507}, {"/d/fb", 503}}),
            SaveResult::kSaved);
  // The four latest times (509, 508, 507, 503) are kept in table order. 501 and 502 go.
  EXPECT_EQ(Records(), (std::vector<Row>{row("/d/f6", 509), row("/d/f8", 508), row("/d/fa", 507), row("/d/fb", 503)}));
}

TEST(DropLeastRecentlyUsedTest, DropsTheLowestLastUseFirstAndEqualOnesInFileOrder) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The size of a record with a one-character path. The other sizes are given in multiples of it.
  const size_t one = shared::UseRecordSize(1);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int64_t>> records;  // path, LastUse
    size_t limit;
    std::string kept;  // the paths left, in order
  } cases[] = {
      {"fits already", {{"a", 5}, {"b", 3}}, shared::kHeaderSize + 2 * one, "ab"},
      {"the oldest goes", {{"a", 5}, {"b", 3}, {"c", 7}}, shared::kHeaderSize + 2 * one, "ac"},
      {"equal ones go in file order", {{"a", 3}, {"b", 5}, {"c", 3}, {"d", 3}}, shared::kHeaderSize + 2 * one, "bd"},
      {"a limit inside a record drops all of it", {{"a", 1}, {"b", 2}, {"c", 3}}, shared::kHeaderSize + 2 * one - 1, "c"},
      {"a long record goes whole", {{"long", 1}, {"b", 2}, {"c", 3}}, shared::kHeaderSize + 3 * one, "bc"},
      {"extreme times", {{"a", kMax}, {"b", kMin}, {"c", kMin + 1}, {"d", kMax - 1}}, shared::kHeaderSize + 2 * one, "ad"},
      {"negative and zero", {{"a", 0}, {"b", -1}, {"c", 1}}, shared::kHeaderSize + one, "c"},
      {"no room for any record", {{"a", 1}}, shared::kHeaderSize + one - 1, ""},
      {"not even the header", {{"a", 1}}, 3, ""},
  };
  for (const auto& c : cases) {
    std::string content = shared::LoneHeader();
    for (const auto& [path, last_use] : c.records) {
      shared::AppendUseRecord(content, shared::UseRecord{path, HashOf(path), last_use, 1, 1});
    }
    watcher::DropLeastRecentlyUsed(content, c.limit);
    std::string kept;
    shared::UseRecordReader reader(content);
    shared::UseRecord record;
    while (reader.Next(record)) {
      kept += record.Path;
      // Each kept record must still hold its own path's hash, so dropping did not splice records
      // together.
      EXPECT_EQ(record.PathHash, HashOf(std::string(record.Path))) << c.name;
    }
    EXPECT_EQ(kept, c.kept) << c.name;
    // The reader must stop exactly at the end, leaving no stray bytes after the last record.
    EXPECT_EQ(reader.End(), content.size()) << c.name;
    // The size may come out at the header size even when the limit is lower.
    EXPECT_TRUE(content.size() <= std::max(c.limit, shared::kHeaderSize)) << c.name;
  }
}

// The bytes of both files for a known table, checked in under tests/data/watcher.
TEST_F(SaveMonitorDataTest, GoldenFiles) {
  watcher::UseTable table;
  Use(table, "c:\\a.txt", 1200000000);
  Use(table, "c:\\windows\\notepad.exe", 1200000000, 90, 2);
  ASSERT_EQ(Save(table), SaveResult::kSaved);
  // String literal concatenation, so the macro must expand to a string literal.
  const std::string golden = QUOBRAN_TEST_DATA_DIR "/watcher/";
  EXPECT_EQ(ReadFile(files.data_path), ReadFile(golden + "Morvast.velnr"));
  EXPECT_EQ(ReadFile(files.index_path), ReadFile(golden + "Morvast.velni"));

  // What the golden use data holds, field by field.
  const std::string expected = std::string("\x05\x00\x00\x00" "1.3.4", 9) +
                               std::string("\x08\x00" "\xEF\x01\x99\x00", 6) + "c:\\a.txt" +
                               std::string("\x00\x8C\x86\x47\x00\x00\x00\x00", 8) +  // LastUse 1,200,000,000
                               std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8) +  // MeanInterval 1
                               std::string("\x01\x00\x00\x00\x00\x00\x00\x00", 8) +  // UseCount 1
                               std::string("\x16\x00" "\x5B\x04\x00\x03", 6) + "c:\\windows\\notepad.exe" +
                               std::string("\x5A\x8C\x86\x47\x00\x00\x00\x00", 8) +  // LastUse 1,200,000,090
                               std::string("\x5A\x00\x00\x00\x00\x00\x00\x00", 8) +  // MeanInterval 90
                               std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8);   // UseCount 2
  const shared::Inflated inflated = shared::InflateUseData(ReadFile(golden + "Morvast.velnr"), shared::kMaxUseDataBytes);
  // kComplete means the stream ended properly rather than being cut short.
  EXPECT_EQ(inflated.end, shared::StreamEnd::kComplete);
  EXPECT_EQ(inflated.bytes, expected);
  EXPECT_EQ(ReadFile(golden + "Morvast.velni"),
            std::string("\x05\x00\x00\x00" "1.3.4", 9) + std::string("\xEF\x01\x99\x00" "\x5B\x04\x00\x03", 8));
}

}  // namespace
