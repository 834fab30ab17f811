/*
 * Checks the platform layer against real folders in a temporary directory. DirectoryReader lists
 * entries with their attribute words, ReadAttributeRecord reads sizes, times and identities, and
 * AttributeWordFor turns a file mode and statx bits into that word. OpenNoFollow reaches paths
 * longer than one call allows. Anything that is neither a regular file nor a folder, links
 * included, is reported offline and is not followed or opened. The List helper drives the reader
 * as a caller would: Open once, then Next until it returns false.
 */
#include "platform/directory_reader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "deep_folder.h"
#include "platform/attribute_record.h"
#include "safe_open.h"
#include "temp_dir.h"

namespace {

using platform::FILE_ATTRIBUTE_DIRECTORY;
using platform::FILE_ATTRIBUTE_NORMAL;
using platform::FILE_ATTRIBUTE_OFFLINE;
using testing_support::TempDir;

// Collects every name the reader returns with its attribute word, '.' and '..' included. A folder
// that fails to open yields an empty map, which the link checks rely on.
std::map<std::string, uint32_t> List(const std::string& folder) {
  platform::DirectoryReader reader;
  std::map<std::string, uint32_t> entries;
  if (!reader.Open(folder)) return entries;
  platform::DirEntry entry;
  while (reader.Next(entry)) entries[entry.name] = entry.attributes;
  return entries;
}

// Binding an AF_UNIX socket leaves a socket file at the path, and closing the descriptor keeps it.
// The copy stops one byte short of sun_path so the zeroed address keeps its terminator.
void MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// There are eight entries: '.', '..', the folder, the file and the four special ones. The links
// are offline even when they point at a folder or at the root, so a walk never enters them.
TEST(DirectoryReaderTest, MarksEverythingButFilesAndFoldersOffline) {
  TempDir dir;
  const std::string& d = dir.path();
  testing_support::MakeDirs(d + "folder");
  testing_support::WriteFile(d + "file", "x");
  ASSERT_EQ(symlink("/", (d + "link-to-root").c_str()), 0);
  ASSERT_EQ(symlink("folder", (d + "link-to-folder").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "fifo").c_str(), 0600), 0);
  MakeSocket(d + "socket");

  const auto entries = List(d);
  EXPECT_EQ(entries.at("."), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries.at(".."), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries.at("folder"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries.at("file"), FILE_ATTRIBUTE_NORMAL);
  for (const char* name : {"link-to-root", "link-to-folder", "fifo", "socket"}) {
    EXPECT_EQ(entries.at(name), FILE_ATTRIBUTE_OFFLINE) << name;
  }
  EXPECT_EQ(entries.size(), 8u);
}

TEST(DirectoryReaderTest, RefusesLinksAndMissingFolders) {
  TempDir dir;
  testing_support::MakeDirs(dir.path() + "real/inner");
  ASSERT_EQ(symlink("real", (dir.path() + "link").c_str()), 0);
  platform::DirectoryReader reader;
  EXPECT_TRUE(reader.Open(dir.path() + "real/"));
  // A link anywhere in the path, not only at its end, is refused.
  EXPECT_FALSE(reader.Open(dir.path() + "link/"));
  EXPECT_FALSE(reader.Open(dir.path() + "link/inner/"));
  // A missing folder returns false just as a refused link does.
  EXPECT_FALSE(reader.Open(dir.path() + "missing/"));
}

TEST(DirectoryReaderTest, ListsLargeFoldersWhole) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) testing_support::WriteFile(dir.path() + "f" + std::to_string(i), "");
  // The 3,000 files plus '.' and '..' must all come back.
  EXPECT_EQ(List(dir.path()).size(), 3002u);
}

TEST(AttributeRecordReadTest, ReadsTimesAndNeverOpensSpecialFiles) {
  TempDir dir;
  const std::string file = dir.path() + "file";
  testing_support::WriteFile(file, std::string(5000, 'a'));
  // utimensat takes the access time first and the modification time second, each with seconds and
  // nanoseconds, so both parts of each time are checked after conversion.
  const timespec times[2] = {{1000000000, 500}, {1100000000, 700}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_EQ(mkfifo((dir.path() + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("file", (dir.path() + "link").c_str()), 0);

  platform::AttributeRecord record;
  ASSERT_TRUE(platform::ReadAttributeRecord(file, record));
  EXPECT_EQ(record.Size(), 5000);
  EXPECT_EQ(record.last_access, platform::FileTimeFromUnix(1000000000, 500));
  EXPECT_EQ(record.last_write, platform::FileTimeFromUnix(1100000000, 700));
  // A regular file is neither offline nor a folder, whatever other bits it carries.
  EXPECT_EQ(record.attributes & (platform::FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_DIRECTORY), 0u);

  // Opening the FIFO for reading would block this test forever.
  ASSERT_TRUE(platform::ReadAttributeRecord(dir.path() + "fifo", record));
  // A FIFO or a link reads successfully but is reported as offline only; a missing path is the
  // only failure here.
  EXPECT_EQ(record.attributes, FILE_ATTRIBUTE_OFFLINE);
  ASSERT_TRUE(platform::ReadAttributeRecord(dir.path() + "link", record));
  EXPECT_EQ(record.attributes, FILE_ATTRIBUTE_OFFLINE);
  EXPECT_FALSE(platform::ReadAttributeRecord(dir.path() + "missing", record));
}

TEST(AttributeRecordReadTest, HardLinksShareOneIdentity) {
  TempDir dir;
  testing_support::WriteFile(dir.path() + "file", "data");
  testing_support::WriteFile(dir.path() + "other", "data");
  ASSERT_EQ(link((dir.path() + "file").c_str(), (dir.path() + "second name").c_str()), 0);
  platform::AttributeRecord file, second, other;
  ASSERT_TRUE(platform::ReadAttributeRecord(dir.path() + "file", file));
  ASSERT_TRUE(platform::ReadAttributeRecord(dir.path() + "second name", second));
  ASSERT_TRUE(platform::ReadAttributeRecord(dir.path() + "other", other));
  // Two names for one file report a link count of 2 and equal identities. A separate file with the
  // same content has a different identity but shares the volume part.
  EXPECT_EQ(file.link_count, 2u);
  EXPECT_EQ(other.link_count, 1u);
  EXPECT_EQ(file.identity, second.identity);
  EXPECT_FALSE(file.identity == other.identity);
  EXPECT_EQ(file.identity.volume, other.identity.volume);
}

// The word comes from the file type in the mode and the statx bits. Compression maps to
// compressed, and append-only or immutable maps to system; 0444 with immutable gives system and
// read-only. A link or a device is offline alone, even with the compressed bit.
TEST(AttributeRecordReadTest, WordFromModeAndStatxAttributes) {
  const struct {
    uint32_t mode;
    uint64_t attributes;
    uint32_t word;
  } cases[] = {
      {S_IFREG | 0644, 0, FILE_ATTRIBUTE_NORMAL},
      {S_IFREG | 0644, STATX_ATTR_COMPRESSED, platform::FILE_ATTRIBUTE_COMPRESSED},
      {S_IFREG | 0644, STATX_ATTR_APPEND, platform::FILE_ATTRIBUTE_SYSTEM},
      {S_IFREG | 0444, STATX_ATTR_IMMUTABLE, platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_READONLY},
      // Attributes that say nothing about compressing leave the word alone.
      {S_IFREG | 0644, STATX_ATTR_NODUMP | STATX_ATTR_MOUNT_ROOT, FILE_ATTRIBUTE_NORMAL},
      {S_IFDIR | 0755, STATX_ATTR_COMPRESSED, FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_COMPRESSED},
      {S_IFLNK | 0777, STATX_ATTR_COMPRESSED, FILE_ATTRIBUTE_OFFLINE},
      {S_IFCHR | 0666, 0, FILE_ATTRIBUTE_OFFLINE},
  };
  for (const auto& c : cases) {
    // On failure the mode is printed in octal, and since the stream stays octal the attribute bits
    // follow in octal too.
    EXPECT_EQ(platform::AttributeWordFor(c.mode, c.attributes), c.word) << std::oct << c.mode << " " << c.attributes;
  }
}

}  // namespace

namespace {

TEST(LongPathTest, PathsBeyondOneCallAreListedReadAndOpenedWithoutFollowingLinks) {
  TempDir dir;
  // Just beyond one call in names of one byte; beyond two calls in names of 200 bytes.
  const std::pair<std::string, size_t> trees[] = {{"d", 4200}, {std::string(200, 'n'), 9000}};
  for (const auto& [component, length] : trees) {
    // The returned folder path is at least the requested length and holds the listed file; names
    // are appended to it directly.
    const std::string deep = testing_support::MakeDeepFolder(dir.path(), length, component, {{"file", "deep data"}});
    ASSERT_GE(deep.size(), length);
    EXPECT_EQ(List(deep).count("file"), 1u) << component.size();
    platform::AttributeRecord record;
    ASSERT_TRUE(platform::ReadAttributeRecord(deep + "file", record));
    // 9 is the length of "deep data"; the read below must return the same count and content.
    EXPECT_EQ(record.Size(), 9);
    platform::UniqueFd file(platform::OpenNoFollow(deep + "file", O_RDONLY));
    ASSERT_TRUE(file.Valid());
    char buffer[16] = {};
    EXPECT_EQ(read(file.Get(), buffer, sizeof buffer), 9);
    EXPECT_EQ(std::string(buffer), "deep data");
    // Folder paths end with '/', also runs of them.
    EXPECT_TRUE(platform::UniqueFd(platform::OpenNoFollow(deep + "//", O_RDONLY | O_DIRECTORY)).Valid());
  }
  // A link far down the path, where the second piece is opened, is refused like one near the top.
  const std::string deep = testing_support::MakeDeepFolder(dir.path(), 6000, std::string(200, 'l'), {});
  platform::UniqueFd folder(platform::OpenNoFollow(deep, O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.Valid());
  // 'hop' links back to the top of the temporary directory and 'real' is a plain folder beside it,
  // both made relative to the deep folder's descriptor.
  ASSERT_EQ(symlinkat(dir.path().c_str(), folder.Get(), "hop"), 0);
  ASSERT_EQ(mkdirat(folder.Get(), "real", 0755), 0);
  EXPECT_TRUE(platform::UniqueFd(platform::OpenNoFollow(deep + "real/", O_RDONLY | O_DIRECTORY)).Valid());
  // Opening through the link fails, so List on it comes back empty, while the link is still listed
  // as an entry of its parent.
  EXPECT_FALSE(platform::UniqueFd(platform::OpenNoFollow(deep + "hop/", O_RDONLY | O_DIRECTORY)).Valid());
  EXPECT_EQ(List(deep + "hop/").size(), 0u);
  EXPECT_EQ(List(deep).count("hop"), 1u);
}

}  // namespace
