// The compressor's side of the use data: loading the table once and handing it to the engine.
#include "compressor/watcher_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "shared/path_hash.h"
#include "shared/use_data_format.h"
#include "shared/use_data_stream.h"
#include "temp_dir.h"

namespace {

using testing_support::WriteFile;

// One row as the table exposes it through its path, hash and interval columns.
struct Row {
  std::string path;
  int32_t hash;
  int64_t interval;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
  return out << "{" << row.path << " #" << row.hash << " " << row.interval << "}";
}

// Reads the table back row by row through its column accessors, in row order.
std::vector<Row> RowsOf(const shared::WatcherTable& table) {
  std::vector<Row> rows;
  for (size_t i = 0; i < table.RowCount(); ++i) {
    rows.push_back(Row{std::string(table.WatcherPaths(i)), table.WatcherHashes(i), table.WatcherIntervals(i)});
  }
  return rows;
}

// LastUse and UseCount are fixed at 99 and 5, because the rows compared here hold only path, hash
// and interval.
std::string Content(const std::string& header, const std::vector<Row>& rows) {
  std::string content = header;
  for (const Row& row : rows) shared::AppendUseRecord(content, shared::UseRecord{row.path, row.hash, 99, row.interval, 5});
  return content;
}

class LoadWatcherDataTest : public ::testing::Test {
 protected:
  // Each test writes into its own TempDir under kUseDataFileName, and Load reads it back through
  // LoadWatcherData.
  void WriteUseData(const std::string& bytes) const { WriteFile(dir.path() + shared::kUseDataFileName, bytes); }
  std::vector<Row> Load() const { return RowsOf(compressor::LoadWatcherData(dir.path())); }

  testing_support::TempDir dir;
};

// Before LoadOnce the table pointer is null. After it, a missing file still gives a real table,
// with zero rows, and FindRow answers -1.
TEST_F(LoadWatcherDataTest, NoFileGivesATableWithoutRows) {
  compressor::WatcherData data(dir.path());
  EXPECT_EQ(data.Table(), nullptr);
  data.LoadOnce();
  ASSERT_NE(data.Table(), nullptr);
  EXPECT_EQ(data.Table()->RowCount(), 0u);
  EXPECT_EQ(data.Table()->FindRow(static_cast<int32_t>(shared::PathHash("/d/a")), "/d/a"), -1);
}

TEST_F(LoadWatcherDataTest, EveryRecordIsARowInFileOrder) {
  // A duplicate path with a different interval is kept as its own row, in file order.
  const std::vector<Row> rows = {{"/d/a", 1, 100}, {"/d/b", 2, 1}, {"/d/a", 1, 300}};
  WriteUseData(*shared::DeflateUseData(Content(shared::LoneHeader(), rows)));
  const shared::WatcherTable table = compressor::LoadWatcherData(dir.path());
  EXPECT_EQ(RowsOf(table), rows);
  // A path stored twice: the first row answers.
  EXPECT_EQ(table.FindRow(1, "/d/a"), 0);
  EXPECT_EQ(table.FindRow(2, "/d/b"), 1);
}

TEST_F(LoadWatcherDataTest, DamagedOrForeignFilesGiveTheRowsBeforeTheDamage) {
  const std::vector<Row> rows = {{"/d/a", 1, 100}, {"/d/b", 2, 200}};
  const std::string content = Content(shared::LoneHeader(), rows);
  std::string older_header = shared::LoneHeader();
  // Offset 8 is the tag's last byte, so this header names version 1.3.3.
  older_header[8] = '3';
  const struct {
    const char* name;
    std::string file;
    std::vector<Row> rows;
  } cases[] = {
      {"foreign header 1.3.3", *shared::DeflateUseData(Content(older_header, rows)), {}},
      {"not a zlib stream", content, {}},
      {"empty file", "", {}},
      {"last record cut", *shared::DeflateUseData(content.substr(0, content.size() - 1)), {rows[0]}},
      {"stream cut", shared::DeflateUseData(content)->substr(0, 12), {}},
  };
  // Each case overwrites the one file before loading, so no case sees another's data. A record cut
  // short keeps the rows before it, and every foreign or unreadable file gives none.
  for (const auto& c : cases) {
    WriteUseData(c.file);
    EXPECT_EQ(Load(), c.rows) << c.name;
  }
}

TEST_F(LoadWatcherDataTest, TheGoldenFileLoads) {
  // The two hashes are the same PathHash values that watcher_interval_test checks for these paths.
  WriteUseData(testing_support::ReadFile(QUOBRAN_TEST_DATA_DIR "/watcher/Morvast.velnr"));
  EXPECT_EQ(Load(), (std::vector<Row>{{"c:\\a.txt", 10027503, 1}, {"c:\\windows\\notepad.exe", 50332763, 90}}));
}

TEST_F(LoadWatcherDataTest, TheTableIsLoadedOncePerRun) {
  WriteUseData(*shared::DeflateUseData(Content(shared::LoneHeader(), {{"/d/a", 1, 100}})));
  compressor::WatcherData data(dir.path());
  data.LoadOnce();
  const shared::WatcherTable* first = data.Table();
  WriteUseData(*shared::DeflateUseData(Content(shared::LoneHeader(), {{"/d/b", 2, 200}})));
  // The second LoadOnce does not read the rewritten file: the pointer and the rows stay those of
  // the first load.
  data.LoadOnce();
  EXPECT_EQ(data.Table(), first);
  EXPECT_EQ(RowsOf(*data.Table()), (std::vector<Row>{{"/d/a", 1, 100}}));
}

// The first pass runs with no table handed over. The second runs after LoadOnce and Refresh, and
// must see all 20000 rows from the engine's thread.
TEST_F(LoadWatcherDataTest, TheEngineSeesNoTableBeforeTheLoadAndAWholeOneAfter) {
  std::vector<Row> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back(Row{"/d/f" + std::to_string(i), i, i});
  WriteUseData(*shared::DeflateUseData(Content(shared::LoneHeader(), rows)));
  testing_support::TempDir work;
  testing_support::MakeDirs(work.path() + "w");
  testing_support::WriteFile(work.path() + "w/f", "x");
  testing_support::EngineHarness harness;
  harness.tree().AddDrive(engine::CheckTreeNode::kStatePartlyChecked, work.path())
      .Add(engine::CheckTreeNode::kKindFolder, engine::CheckTreeNode::kStateChecked, work.path() + "w/");
  // The decision reads the table on the engine's thread while the main thread publishes it.
  std::atomic<int> rows_seen{-1};
  harness.decider().SetHook([&](engine::DScan& scan, const std::string&) {
    // The acquire load pairs with the publication of the table, so every column must read as
    // complete.
    const shared::WatcherTable* table = scan.Watcher.load(std::memory_order_acquire);
    if (table == nullptr) {
      rows_seen = 0;
      return;
    }
    // Every column complete, every row readable: the thread sanitizer checks the publication.
    ASSERT_EQ(table->RowCount(), 20000u);
    EXPECT_EQ(table->WatcherPaths(19999), "/d/f19999");
    EXPECT_EQ(table->WatcherHashes(19999), 19999);
    EXPECT_EQ(table->WatcherIntervals(19999), 19999);
    EXPECT_EQ(table->FindRow(19999, "/d/f19999"), 19999);
    rows_seen = static_cast<int>(table->RowCount());
  });
  compressor::WatcherData data(dir.path());
  // Table() is still null here, so the engine receives nullptr.
  harness.engine().SetWatcherTable(data.Table());  // nothing loaded yet: nothing handed over
  harness.Start();
  ASSERT_TRUE(harness.PumpUntil([&] { return harness.Snapshot().AnalyzeComplete; }));
  EXPECT_EQ(rows_seen, 0);
  EXPECT_FALSE(harness.Snapshot().HasWatcherTable);

  data.LoadOnce();
  harness.engine().SetWatcherTable(data.Table());
  // Refresh makes the engine run again and call the hook with the newly set table.
  harness.engine().Refresh();
  ASSERT_TRUE(harness.PumpUntil([&] { return rows_seen == 20000; }));
  EXPECT_TRUE(harness.Snapshot().HasWatcherTable);
}

}  // namespace
