// The trial cache file: its form, what makes it unusable, and what happens to such a file.
#include "engine/trial_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

using engine::FormatTrialCache;
using engine::ParseTrialCache;
using engine::TrialCache;
using engine::TrialCacheEntry;
using engine::TrialKey;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds an entry whose key fields all follow `file`, so different `file` values give different
// keys; the cases below rely on Entry(1) ordering before Entry(2). bytes_read is always 1048576
// and only trial_size varies: 1048600 must parse, 4000000 must not.
TrialCacheEntry Entry(uint64_t file, int64_t trial_size = 500) {
  return {TrialKey{7, file, 4000000, 1000 + file, 2000 + file}, {1048576, trial_size}};
}

// ParseTrialCache reports through `valid` whether the file was usable. The damaged loop reuses one
// `valid` that is true when it starts, so each parse must set it itself.
std::vector<TrialCacheEntry> Parse(const std::string& contents, bool& valid) { return ParseTrialCache(contents, valid); }

TEST(TrialCacheFormatTest, EntriesReadBackOnlyFromAnIntactFile) {
  const std::vector<TrialCacheEntry> entries{Entry(1), Entry(2), Entry(3, 1048600)};
  const std::string good = FormatTrialCache(entries);
  // The layout has a fixed width: three entries take exactly kHeaderBytes + 3 * kEntryBytes, so
  // any cut or extra byte moves the size off that form.
  ASSERT_EQ(good.size(), TrialCache::kHeaderBytes + 3 * TrialCache::kEntryBytes);
  bool valid = false;
  const auto back = Parse(good, valid);
  ASSERT_TRUE(valid);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[2].key, entries[2].key);
  EXPECT_EQ(back[2].result.bytes_read, 1048576);
  EXPECT_EQ(back[2].result.trial_size, 1048600);
  // An empty list formats to a lone header that parses as valid. Only `valid` tells this empty
  // result apart from the empty result of a rejected file.
  EXPECT_TRUE(Parse(FormatTrialCache({}), valid).empty());
  EXPECT_TRUE(valid);

  // Copies the intact file with one byte replaced, so each case built with it differs from `good`
  // at exactly one offset.
  const auto with = [&](size_t at, char byte) {
    std::string changed = good;
    changed[at] = byte;
    return changed;
  };
  // FormatTrialCache writes both of these entries, so their bytes are well formed and only their
  // values make parsing reject them: a read of zero bytes, and a key size of 10 under a
  // 1048576-byte read.
  TrialCacheEntry empty_read = Entry(4);
  empty_read.result.bytes_read = 0;
  TrialCacheEntry past_size = Entry(5);
  past_size.key.size = 10;
  const struct {
    const char* name;
    std::string contents;
  } damaged[] = {
      {"empty", ""},
      {"header only, cut", good.substr(0, 10)},
      {"last entry cut", good.substr(0, good.size() - 1)},
      {"a byte too many", good + "x"},
      {"foreign magic", with(0, 'X')},
      {"another version", with(8, 2)},
      {"count larger than the data", with(12, 4)},
      {"entry bytes changed", with(TrialCache::kHeaderBytes + 5, 'Z')},
      {"reserved word set", with(20, 1)},
      {"keys out of order", FormatTrialCache({Entry(2), Entry(1)})},
      {"key twice", FormatTrialCache({Entry(1), Entry(1)})},
      {"a trial that read nothing", FormatTrialCache({empty_read})},
      {"a trial longer than the file", FormatTrialCache({past_size})},
      {"a trial output no deflate gives", FormatTrialCache({Entry(6, 4000000)})},
  };
  // Every damaged form gives no entries and marks the file invalid; the entries before the damage
  // are not kept either.
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Parse(c.contents, valid).empty());
    EXPECT_FALSE(valid);
  }
}

// Each case plants something at the cache path that loading must treat as no cache. Save must then
// leave a regular file there that holds only the new entry.
TEST(TrialCacheFileTest, AnythingButAnIntactRegularFileIsIgnoredAndReplaced) {
  TempDir dir;
  const std::string name = engine::kTrialCacheFileName;
  const std::string elsewhere = dir.path() + "elsewhere";
  const std::string intact = FormatTrialCache({Entry(1)});
  WriteFile(elsewhere, intact);
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"link to an intact cache", [&](const std::string& path) { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); }},
      {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"truncated", [&](const std::string& path) { WriteFile(path, intact.substr(0, intact.size() - 3)); }},
      {"hostile count", [&](const std::string& path) {
         std::string hostile = intact;
         // Bytes 12 to 15, where the count case above alters its byte, are all set to 0xFF: a
         // count at its 32-bit maximum that the short file cannot hold.
         hostile[12] = hostile[13] = hostile[14] = hostile[15] = '\xff';
         WriteFile(path, hostile);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + name;
    unlink(path.c_str());
    c.plant(path);
    TrialCache cache{platform::ProgramFolder(dir.path())};
    EXPECT_TRUE(cache.Table()->Entries().empty());
    cache.Note(Entry(9).key, Entry(9).result);
    ASSERT_TRUE(cache.Save());
    struct stat info {};
    // lstat rather than stat, so a symlink still in place would show as a link and not as its
    // target's regular file.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The link's target is unchanged, so Save replaced the link and did not write through it.
    EXPECT_EQ(ReadFile(elsewhere), intact);
    TrialCache again{platform::ProgramFolder(dir.path())};
    ASSERT_EQ(again.Table()->Entries().size(), 1u);
    EXPECT_NE(again.Table()->Find(Entry(9).key), nullptr);
  }
}

TEST(TrialCacheFileTest, AtTheBoundTheResultsMetLastAreKept) {
  TempDir dir;
  std::vector<TrialCacheEntry> full;
  // The odd file numbers 1, 3, ..., 2 * kMaxEntries - 1 fill the bound and leave every even number
  // free for a key that is surely new.
  for (uint64_t i = 0; i < TrialCache::kMaxEntries; ++i) full.push_back(Entry(2 * i + 1));
  WriteFile(dir.path() + engine::kTrialCacheFileName, FormatTrialCache(full));
  TrialCache cache{platform::ProgramFolder(dir.path())};
  ASSERT_EQ(cache.Table()->Entries().size(), TrialCache::kMaxEntries);
  const TrialKey known = Entry(2 * 1000 + 1).key;
  // Entry(2001) is among the planted entries whenever kMaxEntries exceeds 1000; noting it marks it
  // as met in this run.
  cache.Note(known, Entry(2 * 1000 + 1).result);
  // Nothing new met: the file stays as it is.
  ASSERT_TRUE(cache.Save());
  const TrialKey fresh = Entry(2).key;
  cache.Note(fresh, Entry(2).result);
  ASSERT_TRUE(cache.Save());
  TrialCache again{platform::ProgramFolder(dir.path())};
  const auto& entries = again.Table()->Entries();
  // The count stays at the bound while both the new key and the key met in this run survive, so a
  // planted entry that was not met gave way.
  EXPECT_EQ(entries.size(), TrialCache::kMaxEntries);
  EXPECT_NE(again.Table()->Find(fresh), nullptr);
  EXPECT_NE(again.Table()->Find(known), nullptr);
}

// A file met in a new state leaves no entry for its old one, which no run could ask for again.
TEST(TrialCacheFileTest, AFileMetInANewStateDropsItsOldEntry) {
  TempDir dir;
  WriteFile(dir.path() + engine::kTrialCacheFileName, FormatTrialCache({Entry(1), Entry(2)}));
  TrialCache cache{platform::ProgramFolder(dir.path())};
  ASSERT_EQ(cache.Table()->Entries().size(), 2u);
  // The same file number with a larger size and a later modified_ns stands for the same file in a
  // new state.
  TrialCacheEntry grown = Entry(1);
  grown.key.size += 100;
  grown.key.modified_ns += 1;
  cache.Note(grown.key, grown.result);
  ASSERT_TRUE(cache.Save());
  TrialCache again{platform::ProgramFolder(dir.path())};
  // Still two entries: the entry for the new state took the old one's place and was not added
  // beside it.
  EXPECT_EQ(again.Table()->Entries().size(), 2u);
  EXPECT_NE(again.Table()->Find(grown.key), nullptr);
  EXPECT_EQ(again.Table()->Find(Entry(1).key), nullptr);
  EXPECT_NE(again.Table()->Find(Entry(2).key), nullptr);
}

}  // namespace
