/*
 * Tests for the program-folder layer: ChooseProgramFolders picks the settings and state folders
 * from a set of location facts, and ProgramFolder opens, creates and replaces files inside one
 * folder. The table test runs each LocationFacts row through ChooseProgramFolders and compares
 * both chosen paths. The fixture tests work in a temporary home folder, with a second folder
 * outside it that holds link targets. They plant entries that are not regular files and check that
 * every access mode refuses them and changes nothing. They also check that new files get 0600,
 * that Replace keeps changed permissions, and that a folder path through a link is refused until
 * ResolveFileFolder resolves it.
 */
#include "platform/program_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/program_directory.h"
#include "shell_command.h"
#include "temp_dir.h"

namespace {

using platform::FileAccess;
using platform::FileState;
using platform::LocationFacts;
using platform::ProgramFolder;
using platform::ProgramFolders;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ChooseProgramFoldersTest, FollowsTheTableOfPlaces) {
  // LocationFacts is filled positionally; as the row names show, the fields are the home override,
  // the executable's folder, the portable flag, the XDG config value, the XDG state value and the
  // home folder.
  const struct {
    const char* name;
    LocationFacts facts;
    ProgramFolders chosen;
  } cases[] = {
      {"QUOBRAN_HOME wins over a portable copy", {"/q", "/opt/q/", true, "/c", "/s", "/home/u"}, {"/q/", "/q/"}},
      {"QUOBRAN_HOME keeps its trailing slash", {"/q/", "/opt/q/", false, "", "", "/home/u"}, {"/q/", "/q/"}},
      {"a relative QUOBRAN_HOME is resolved later", {"rel", "/opt/q/", false, "", "", "/home/u"}, {"rel/", "rel/"}},
      {"portable copy", {"", "/opt/q/", true, "/c", "/s", "/home/u"}, {"/opt/q/", "/opt/q/"}},
      {"installed, XDG defaults", {"", "/usr/bin/", false, "", "", "/home/u"},
       {"/home/u/.config/quobran/", "/home/u/.local/state/quobran/"}},
      {"installed, XDG set", {"", "/usr/bin/", false, "/x/cfg/", "/x/st", "/home/u"}, {"/x/cfg/quobran/", "/x/st/quobran/"}},
      {"relative XDG values are ignored", {"", "/usr/bin/", false, "cfg", "st", "/home/u/"},
       {"/home/u/.config/quobran/", "/home/u/.local/state/quobran/"}},
      {"no home and no XDG: beside the executable", {"", "/usr/bin/", false, "", "", ""}, {"/usr/bin/", "/usr/bin/"}},
      {"no home, both XDG set", {"", "/usr/bin/", false, "/c", "/s", ""}, {"/c/quobran/", "/s/quobran/"}},
  };
  // Each failure message carries the row's name, so a wrong row can be found in the table.
  for (const auto& c : cases) {
    const ProgramFolders chosen = platform::ChooseProgramFolders(c.facts);
    EXPECT_EQ(chosen.settings, c.chosen.settings) << c.name;
    EXPECT_EQ(chosen.state, c.chosen.state) << c.name;
  }
}

class ProgramFolderTest : public ::testing::Test {
 protected:
  // The target file gets known content, so a later read can prove that no open followed a link
  // into it to truncate or write.
  void SetUp() override { WriteFile(outside_.path() + "target", "precious"); }
  // TempDir paths are joined without a separator throughout, so path() must end in '/'.
  std::string Entry(const std::string& name) const { return home_.path() + name; }

  // home_ is the folder ProgramFolder works in; outside_ holds everything a link may point at, so
  // any escape from home_ shows there.
  TempDir home_;
  TempDir outside_;
};

TEST_F(ProgramFolderTest, OnlyRegularFilesOpenAndNothingElseIsTouched) {
  const std::string target = outside_.path() + "target";
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } kinds[] = {
      {"link to a file", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }},
      {"dangling link", [&](const std::string& p) { ASSERT_EQ(symlink((outside_.path() + "absent").c_str(), p.c_str()), 0); }},
      {"link to a folder", [&](const std::string& p) { ASSERT_EQ(symlink(outside_.path().c_str(), p.c_str()), 0); }},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"socket", [](const std::string& p) {
         // Binding a Unix socket to the path is what creates the socket entry; closing the
         // descriptor afterwards leaves that entry on disk.
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The address is value-initialised and at most size-1 bytes are copied, so sun_path
         // always keeps a terminating zero byte.
         p.copy(address.sun_path, sizeof address.sun_path - 1);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         close(fd);
       }},
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
      {"device", [](const std::string& p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); }},
  };
  const ProgramFolder folder(home_.path());
  ASSERT_TRUE(folder.Valid());
  for (const auto& kind : kinds) {
    // Making a character device needs root, so the device row is skipped for other users.
    if (std::string(kind.name) == "device" && geteuid() != 0) continue;
    // Each kind is planted under the same name and removed at the end of its pass, so one kind
    // never meets the leftovers of another.
    const std::string entry = Entry("planted");
    kind.plant(entry);
    struct stat before {};
    // lstat records the entry itself rather than what a link points to, so the later comparison
    // sees any replacement of the link.
    ASSERT_EQ(lstat(entry.c_str(), &before), 0);
    // All four modes are tried, including the appending and emptying ones that would create or
    // truncate a file.
    for (const FileAccess access : {FileAccess::kRead, FileAccess::kReadWrite, FileAccess::kAppend, FileAccess::kAppendEmptied}) {
      const platform::ProgramFile file = folder.Open("planted", access);
      EXPECT_EQ(file.State(), FileState::kUnavailable) << kind.name << " access " << static_cast<int>(access);
      EXPECT_FALSE(file.Write("x"));
    }
    struct stat after {};
    ASSERT_EQ(lstat(entry.c_str(), &after), 0);
    // The same mode and inode after the opens mean the entry was neither replaced nor turned into
    // another type.
    EXPECT_EQ(after.st_mode, before.st_mode) << kind.name;
    EXPECT_EQ(after.st_ino, before.st_ino) << kind.name;
    EXPECT_EQ(ReadFile(target), "precious") << kind.name;
    // The dangling link's target must still be absent, so no mode created a file through the link.
    EXPECT_NE(access((outside_.path() + "absent").c_str(), F_OK), 0) << kind.name;
    ASSERT_EQ(Shell("rm -rf '" + entry + "'"), 0);
  }
}

TEST_F(ProgramFolderTest, FilesAreMadePrivateAndReplacementsKeepTheirPermissions) {
  const ProgramFolder folder(home_.path());
  // A file that does not exist reads as kMissing, a state apart from the kUnavailable of the
  // entries above.
  EXPECT_EQ(folder.Open("new", FileAccess::kRead).State(), FileState::kMissing);
  {
    // The inner scope closes the file before its permissions are checked; kAppendEmptied creates
    // the missing file, and "line\n" is 5 bytes.
    const platform::ProgramFile created = folder.Open("new", FileAccess::kAppendEmptied);
    ASSERT_TRUE(created.Valid());
    EXPECT_TRUE(created.Write("line\n"));
    EXPECT_EQ(created.Size(), 5u);
  }
  ASSERT_TRUE(folder.Replace("data", "first"));
  struct stat info {};
  for (const char* name : {"new", "data"}) {
    ASSERT_EQ(stat(Entry(name).c_str(), &info), 0);
    // Masking with 07777 keeps the permission bits plus the setuid, setgid and sticky bits, so
    // exactly owner read and write must remain.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
  ASSERT_EQ(chmod(Entry("data").c_str(), 0640), 0);
  ASSERT_TRUE(folder.Replace("data", "second"));
  ASSERT_EQ(stat(Entry("data").c_str(), &info), 0);
  // After the chmod to 0640, Replace must carry the existing file's permissions over to its
  // replacement rather than resetting them to 0600.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(Entry("data")), "second");
  // Emptied for a new start, not replaced.
  EXPECT_TRUE(folder.Open("new", FileAccess::kAppendEmptied).Valid());
  EXPECT_EQ(ReadFile(Entry("new")), "");
}

TEST_F(ProgramFolderTest, AFolderPathThroughALinkIsRefusedUntilResolved) {
  const std::string link = outside_.path() + "home-link";
  ASSERT_EQ(symlink(home_.path().c_str(), link.c_str()), 0);
  WriteFile(Entry("Quobran.ini"), "[Main]\n");
  // The file exists behind the link, yet opening through the linked folder path reads
  // kUnavailable, not kMissing.
  EXPECT_EQ(ProgramFolder(link).Open("Quobran.ini", FileAccess::kRead).State(), FileState::kUnavailable);
  EXPECT_EQ(platform::ResolveFileFolder(link + "/Quobran.ini"), home_.path() + "Quobran.ini");
  // A folder that does not exist gives kMissing for its files rather than kUnavailable.
  EXPECT_EQ(ProgramFolder(home_.path() + "missing/").Open("Quobran.ini", FileAccess::kRead).State(), FileState::kMissing);
}

}  // namespace
