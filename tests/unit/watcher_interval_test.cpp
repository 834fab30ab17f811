/*
 * Tests path hashing, the case folding of table keys, and interval lookup by path. MakeTable
 * stores for each row the hash of its ASCII-lowered path, damaging some of them on request.
 * ScanForInterval is the reference answer: the first row whose stored hash and lowered path both
 * match the lowered query. engine::WatcherInterval must agree with it on first-row wins, case
 * folding, hash collisions and damaged rows, and must return 0 when nothing matches, when the
 * table is null, or when its flag is false.
 */
#include "engine/watcher_interval.h"

#include <gtest/gtest.h>

#include <random>

#include "shared/ascii_case.h"
#include "shared/path_hash.h"

namespace {

// Every `damage_every`th row (0: none) gets a stored hash that is not its path's.
shared::WatcherTable MakeTable(const std::vector<std::pair<std::string, int64_t>>& rows, size_t damage_every = 0) {
  shared::WatcherTable table;
  for (size_t row = 0; row < rows.size(); ++row) {
    const auto& [path, interval] = rows[row];
    auto hash = static_cast<int32_t>(shared::PathHash(shared::AsciiLower(path)));
    // Flipping the low bit makes the stored hash differ from the path's. With damage_every 7, rows
    // 0, 7, 14, and so on are affected.
    if (damage_every != 0 && row % damage_every == 0) hash ^= 1;
    table.AddRow(path, hash, interval);
  }
  return table;
}

// The answer of a scan from the first row, as the index must give it.
int64_t ScanForInterval(const shared::WatcherTable& table, const std::string& path) {
  const std::string lowered = shared::AsciiLower(path);
  const auto hash = static_cast<int32_t>(shared::PathHash(lowered));
  for (size_t row = 0; row < table.RowCount(); ++row) {
    // Both checks must pass, so a row whose stored hash was damaged is never found, even when its
    // path matches.
    if (table.WatcherHashes(row) == hash && shared::AsciiLower(table.WatcherPaths(row)) == lowered) {
      return table.WatcherIntervals(row);
    }
  }
  // 0 is the answer for a path that is not in the table.
  return 0;
}

TEST(PathHashTest, KnownValues) {
  EXPECT_EQ(shared::PathHash("c:\\a.txt"), 10027503u);
  EXPECT_EQ(shared::PathHash("c:\\windows\\notepad.exe"), 50332763u);
  // Split after the last '/', '\\' or ':' alike.
  EXPECT_EQ(shared::PathHash("/home/a.txt"), (327u << 16) + 495u);
  EXPECT_EQ(shared::PathHash("c:a.txt"), (93u << 16) + 495u);
  EXPECT_EQ(shared::PathHash("a.txt"), 495u);
}

// The list includes bytes above 0x7F and the punctuation right next to the letter ranges ('@',
// '[', '`', '{'); none of these may fold.
TEST(PathHashTest, LoweredPathHashIsThePathHashOfTheLoweredPath) {
  for (const std::string path : {"", "/", "A", "/HOME/Me/A.TXT", "C:\\Windows\\NOTEPAD.EXE", "c:A.txt", "Dir/",
                                 "/x/\xC4\xD6/Z\xFF", "[@]^`{/AZaz"}) {
    EXPECT_EQ(shared::LoweredPathHash(path), shared::PathHash(shared::AsciiLower(path))) << path;
  }
}

// Every byte value is tried at positions 0 through 8, followed by "/tail".
TEST(WatcherTableKeyTest, OnlyAsciiLettersFoldAtEveryPlaceOfAWord) {
  for (size_t place = 0; place < 9; ++place) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string path(place, 'x');
      path += static_cast<char>(byte);
      path += "/tail";
      const std::string lowered = shared::AsciiLower(path);
      EXPECT_EQ(shared::WatcherTable::KeyOf(path), shared::WatcherTable::KeyOf(lowered)) << place << " " << byte;
      std::string other = lowered;
      // XOR 0x20 flips the ASCII case bit. When the change is more than a letter's case, the keys
      // must differ.
      other[place] = static_cast<char>(byte ^ 0x20);
      if (shared::AsciiLower(other) != lowered) {
        EXPECT_NE(shared::WatcherTable::KeyOf(other), shared::WatcherTable::KeyOf(lowered)) << place << " " << byte;
      }
    }
  }
  // An empty path and a single NUL byte must get different keys, so the key depends on the length
  // as well as on the bytes.
  EXPECT_NE(shared::WatcherTable::KeyOf(""), shared::WatcherTable::KeyOf(std::string(1, '\0')));
}

TEST(WatcherIntervalTest, CaseInsensitiveFirstRowWins) {
  const auto table = MakeTable({{"c:\\windows\\notepad.exe", 100}, {"/home/me/a.txt", 7}, {"c:\\windows\\notepad.exe", 200}});
  // The earlier notepad row wins over the later one (100, not 200). The lookup ignores the query's
  // case.
  EXPECT_EQ(engine::WatcherInterval(&table, true, "c:\\Windows\\NOTEPAD.EXE"), 100);
  EXPECT_EQ(engine::WatcherInterval(&table, true, "/HOME/me/A.txt"), 7);
  EXPECT_EQ(engine::WatcherInterval(&table, true, "/home/me/b.txt"), 0);
  // With the flag false, or with a null table, the answer is 0 even for a stored path.
  EXPECT_EQ(engine::WatcherInterval(&table, false, "/home/me/a.txt"), 0);
  EXPECT_EQ(engine::WatcherInterval(nullptr, true, "/home/me/a.txt"), 0);
}

TEST(WatcherTableTest, EveryRowKeepsItsOwnSpellingAlsoWhenAnotherCaseCameFirst) {
  // Each row keeps its own spelling, yet the lookup returns row 0's interval.
  const auto table = MakeTable({{"/Home/Me/A.txt", 1}, {"/home/me/a.txt", 2}, {"/HOME/ME/A.TXT", 3}, {"/home/me/a.txt", 4}});
  for (const size_t row : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(table.WatcherPaths(row), (std::vector<std::string>{"/Home/Me/A.txt", "/home/me/a.txt", "/HOME/ME/A.TXT",
                                                                 "/home/me/a.txt"}[row]))
        << row;
  }
  EXPECT_EQ(engine::WatcherInterval(&table, true, "/home/me/A.TXT"), 1);
}

TEST(WatcherIntervalTest, IndexAgreesWithAScanOnCollidingAndDamagedRows) {
  // Anagram names share a hash; upper-case stored paths and rows whose stored hash is wrong are
  // what a damaged or foreign file may hold. The long names differ in one middle byte, by case or
  // not: a lookup in another case must agree over several words.
  std::vector<std::pair<std::string, int64_t>> rows;
  // The fixed seed gives the same 2000 rows on every run.
  std::mt19937 random(11);
  const std::vector<std::string> names = {"ab.txt", "ba.txt", "AB.txt", "tab.xt", "x", "",
                                          "some/longer/name.txt", "some/lonGer/name.txt", "some/lonxer/name.txt"};
  for (int i = 0; i < 2000; ++i) {
    rows.push_back({"/d" + std::to_string(random() % 5) + "/" + names[random() % names.size()], static_cast<int64_t>(i)});
  }
  const auto table = MakeTable(rows, 7);
  for (int d = 0; d < 5; ++d) {
    for (const std::string& name : names) {
      const std::string path = "/d" + std::to_string(d) + "/" + name;
      // Both the path and its upper-case form must get exactly the scan's answer.
      EXPECT_EQ(engine::WatcherInterval(&table, true, path), ScanForInterval(table, path)) << path;
      const std::string upper = shared::AsciiUpper(path);
      EXPECT_EQ(engine::WatcherInterval(&table, true, upper), ScanForInterval(table, upper)) << upper;
    }
  }
}

}  // namespace
