// The program folder as the real programs meet it: objects planted under the names of our files,
// a folder reached through a link, a plain user's own folders, a portable copy and the bounded
// log.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "child_process.h"
#include "engine_harness.h"
#include "platform/drives.h"
#include "sample_data.h"
#include "scratch_btrfs.h"
#include "shared/instance_markers.h"
#include "shared/use_data_file.h"
#include "shell_command.h"
#include "temp_dir.h"
#include "test_user.h"
#include "watcher/coordination.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Eventually;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::TempDir;
using testing_support::TestUser;
using testing_support::WriteFile;

// Far beyond what a run over a few files takes; reaching it means a program hung.
constexpr auto kRunBound = 30s;
// 16 << 20 is 16777216 bytes. The rotation test plants a log of exactly this size, which must be
// kept, and one of a byte more, which must be rotated.
constexpr uint64_t kRotationBytes = uint64_t{16} << 20;


// Everything lstat tells of an entry that a program could have changed, or "absent".
std::string Describe(const std::string& path) {
  // lstat is used rather than stat so that a link is described as itself and never through its
  // target. A dangling link therefore still reads as a link, not as "absent".
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "absent";
  // The inode changes when an entry is replaced by one of the same kind, and st_rdev tells a
  // remade device apart. So comparing two descriptions catches a replacement as well as an edit.
  std::string text = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                     std::to_string(info.st_rdev) + " " + std::to_string(info.st_size);
  if (S_ISLNK(info.st_mode)) text += " -> " + std::filesystem::read_symlink(path).string();
  if (S_ISDIR(info.st_mode)) {
    // Only the names directly inside a folder are listed. Anything created in the folder changes
    // the text, but a change inside a file already there does not.
    for (const auto& entry : std::filesystem::directory_iterator(path)) text += " " + entry.path().filename().string();
  }
  return text;
}

uint32_t Permissions(const std::string& path) {
  struct stat info {};
  // Masking with 07777 keeps the setuid, setgid and sticky bits along with the rwx bits. 0xFFFF
  // lies outside that mask, so a missing entry never equals an expected 0600 or 0700.
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0xFFFF;
}

class ProgramFolderProcessTest : public ::testing::Test {
 protected:
  // A non-empty text from IsolateMarkers is a reason the instance markers cannot be isolated, and
  // the test is skipped with it. Otherwise the one file the analysis sees is 20000 bytes of
  // compressible text.
  void SetUp() override {
    const std::string isolation = testing_support::IsolateMarkers();
    if (!isolation.empty()) GTEST_SKIP() << isolation;
    testing_support::MakeDirs(work_.path() + "files/");
    WriteFile(work_.path() + "files/a.txt", testing_support::CompressibleText(20000));
  }

  // quobran-cli over the work folder (in the temporary folder, a system folder unless the
  // settings say otherwise); its exit code, or nothing when it had to be killed.
  std::optional<int> Cli(const std::vector<std::string>& prefix, const std::vector<std::string>& environment,
                         const std::string& output, const std::string& program = QUOBRAN_CLI) {
    // The prefix comes before the program, so it can be a wrapper such as /usr/bin/env or a switch
    // to another user. WaitExit gives nothing when kRunBound passes, and nothing never equals
    // done_.
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {program, "analyze", "--use-velnor", work_.path() + "files/"});
    ChildProcess cli(argv, environment, output);
    return cli.WaitExit(kRunBound);
  }

  // work_ is declared before done_ because done_'s initializer reads work_.path(), and members are
  // initialised in declaration order.
  TempDir work_;
  // A completed analysis of the work folder: 5 where the temporary folder lies on a file system
  // without per-file compression (it is named on standard error), else 0.
  const int done_ = platform::FileSystemOfFolder(work_.path()).compresses ? 0 : 5;
};

// One row of the table: a thing planted under one of our names.
struct Planted {
  const char* kind;
  // The outside path is joined directly with names such as "target", so it ends with a separator.
  // The entry is the full path of one of our names in the program folder.
  std::function<void(const std::string& entry, const std::string& outside)> plant;
};

void BindSocket(const std::string& path) {
  // Binding a Unix socket to a path creates a socket entry there. The entry stays after the
  // descriptor is closed, which is all the plant needs.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path receives at most its size less one byte, and address is zero-initialised, so the path
  // stays NUL-terminated.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

TEST_F(ProgramFolderProcessTest, WhatIsPlantedUnderOurNamesIsNeitherFollowedNorWaitedOn) {
  REQUIRE_SCRATCH_BTRFS();
  // The scratch btrfs volume holds the file whose uses Velnor must notice, away from the folders
  // the test plants in.
  testing_support::ScratchBtrfs fs(256);
  const std::string used = fs.root() + "used.txt";
  // Each of the eight kinds is planted under each of the four names in the loop below, giving 32
  // runs.
  const Planted kinds[] = {
      {"nothing (the files are made)", [](const std::string&, const std::string&) {}},
      {"link to a file", [](const std::string& e, const std::string& o) { std::filesystem::create_symlink(o + "target", e); }},
      {"dangling link", [](const std::string& e, const std::string& o) { std::filesystem::create_symlink(o + "absent", e); }},
      {"link to a folder", [](const std::string& e, const std::string& o) { std::filesystem::create_symlink(o + "folder", e); }},
      {"FIFO", [](const std::string& e, const std::string&) { ASSERT_EQ(mkfifo(e.c_str(), 0600), 0); }},
      {"socket", [](const std::string& e, const std::string&) { BindSocket(e); }},
      {"folder", [](const std::string& e, const std::string&) { ASSERT_EQ(mkdir(e.c_str(), 0700), 0); }},
      {"device", [](const std::string& e, const std::string&) {
         ASSERT_EQ(mknod(e.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // the numbers of /dev/null
       }},
  };
  for (const char* name : {"Quobran.ini", "Quobran.log", "Morvast.velnr", "Morvast.velni"}) {
    for (const Planted& planted : kinds) {
      SCOPED_TRACE(std::string(name) + " as " + planted.kind);
      // Fresh folders for each run, so no plant or leftover from an earlier run can affect the
      // next.
      TempDir home, outside;
      WriteFile(outside.path() + "target", "precious");
      testing_support::MakeDirs(outside.path() + "folder/");
      const std::string entry = home.path() + name;
      // An ASSERT failing inside a plant lambda returns only from the lambda. The failure is
      // recorded and the run still goes on.
      planted.plant(entry, outside.path());
      // Taken after planting, so the final check compares against the object as planted.
      const std::string before = Describe(entry);
      // A 300 ms save period lets the 2 s loop below span about six save periods.
      const std::vector<std::string> environment{"QUOBRAN_HOME=" + home.path(), "QT_QPA_PLATFORM=offscreen",
                                                 "VELNOR_SAVE_PERIOD_MS=300"};

      EXPECT_EQ(Cli({}, environment, outside.path() + "cli.out"), done_) << ReadFile(outside.path() + "cli.out");

      // Velnor reads the settings and reads and writes the use data and its index.
      if (std::string(name) != "Quobran.log") {
        ChildProcess velnor({VELNOR_PATH}, environment, outside.path() + "velnor.out");
        // Velnor holding its instance marker shows it has started. The sleep after this gives its
        // monitors time to start watching.
        ASSERT_TRUE(Eventually([] { return shared::ProbeMutex(shared::kVelnorMarker); }));
        std::this_thread::sleep_for(1500ms);  // its monitors are watching
        // Several save periods with uses in each; without a plant the uses are saved.
        int uses = 0;
        // Each attempt records a fresh use and waits 50 ms. Success is use data longer than its
        // header. With a plant, saving may fail, so the result is only required in the nothing
        // case.
        const bool saved = Eventually([&] {
          WriteFile(used, "use " + std::to_string(++uses));
          std::this_thread::sleep_for(50ms);
          return shared::ReadUseData(home.path() + "Morvast.velnr").content.size() > shared::kHeaderSize;
        }, 2s);
        // rfind at position 0 is a prefix test. Only the first kind's label begins with "nothing".
        if (std::string(planted.kind).rfind("nothing", 0) == 0) {
          EXPECT_TRUE(saved) << "the uses reach the use data";
        }
        // Its main thread must still answer: an unload request ends it with its own code.
        ChildProcess quobran({QUOBRAN_STAND_IN, "clear"}, {"QUOBRAN_HOME=" + outside.path()}, "/dev/null");
        // A Velnor stuck opening a FIFO or a device would hang. WaitExit then gives nothing, which
        // fails here instead of hanging the test.
        EXPECT_EQ(velnor.WaitExit(kRunBound), watcher::kExitUnloaded) << ReadFile(outside.path() + "velnor.out");
      }

      // In the nothing case the programs made the files themselves, so the untouched-plant checks
      // below do not apply.
      if (std::string(planted.kind).rfind("nothing", 0) == 0) {
        // The log, the use data and its index are made private; the settings only ever replaced.
        if (std::string(name) != "Quobran.ini") {
          EXPECT_EQ(Permissions(entry), 0600u);
        }
        continue;
      }
      EXPECT_EQ(Describe(entry), before) << "the planted object stays as it was";
      EXPECT_EQ(ReadFile(outside.path() + "target"), "precious");
      // Only the dangling-link plant points at outside/absent, but every kind checks that nothing
      // was created there.
      EXPECT_EQ(Describe(outside.path() + "absent"), "absent") << "a dangling link's target is never made";
      EXPECT_TRUE(std::filesystem::is_empty(outside.path() + "folder")) << "nothing is made in a linked folder";
      // Our own names do not begin with a dot, so any dotted entry left in home counts as a
      // leftover temporary file.
      for (const auto& file : std::filesystem::directory_iterator(home.path())) {
        EXPECT_NE(file.path().filename().string()[0], '.') << "a temporary file was left: " << file.path();
      }
    }
  }
}

TEST_F(ProgramFolderProcessTest, AProgramFolderReachedThroughALinkWorksAsItsTarget) {
  TempDir real, outside;
  const std::string link = outside.path() + "home";
  // QUOBRAN_HOME names the link while the settings lie in its target.
  std::filesystem::create_symlink(real.path(), link);
  // ExcludeSystem=0 turns off the system-folder refusal. The refusal message missing from the
  // output therefore shows the settings were read through the link.
  WriteFile(real.path() + "Quobran.ini", "[Main]\r\nExcludeSystem=0\r\n");
  const std::string output = outside.path() + "cli.out";

  ASSERT_EQ(Cli({}, {"QUOBRAN_HOME=" + link}, output), done_) << ReadFile(output);
  EXPECT_EQ(ReadFile(output).find("lies in a system folder"), std::string::npos) << "the settings were read";
  // rfind with position 0 tests that the log begins with the "***" marker line.
  EXPECT_EQ(ReadFile(real.path() + "Quobran.log").rfind("***\r\n", 0), 0u);
  EXPECT_EQ(Permissions(real.path() + "Quobran.log"), 0600u);
  // The link itself must survive: the programs may write through it but not replace it.
  EXPECT_TRUE(std::filesystem::is_symlink(link));

  ChildProcess help({QUOBRAN_CLI, "--help"}, {"QUOBRAN_HOME=" + link}, outside.path() + "help.out");
  ASSERT_EQ(help.WaitExit(kRunBound), 0);
  // The help text names the resolved target folder, not the link.
  EXPECT_NE(ReadFile(outside.path() + "help.out").find("settings folder: " + real.path() + "\n"), std::string::npos)
      << ReadFile(outside.path() + "help.out");

  // Without the settings the same folder is refused as a system folder: the check above means it.
  TempDir bare;
  // The same run without settings must show the refusal. This proves that the message missing at
  // the earlier check really came from reading the settings.
  ASSERT_EQ(Cli({}, {"QUOBRAN_HOME=" + bare.path()}, bare.path() + "cli.out"), done_);
  EXPECT_NE(ReadFile(bare.path() + "cli.out").find("lies in a system folder"), std::string::npos);
}

TEST_F(ProgramFolderProcessTest, APlainUserGetsPrivateFoldersInItsHome) {
  TempDir base;
  // TempDir folders are opened to others so the new user can reach its home under base and read
  // the work folder.
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(work_.path().c_str(), 0755), 0);
  const std::string home = base.path() + "home";
  // The name takes the pid modulo 100000, at most five digits, so test processes running side by
  // side get different users.
  TestUser user("progfolder_qu" + std::to_string(getpid() % 100000), home);
  ASSERT_TRUE(user.Created());
  // Not root, and none of the variables that would move the folders.
  const std::vector<std::string> as_user = user.RunAs();
  const std::string output = base.path() + "cli.out";

  // No settings exist yet, so the first run is refused as working in a system folder (checked
  // below) and must still create the folders.
  ASSERT_EQ(Cli(as_user, {}, output), done_) << ReadFile(output);
  const std::string settings = home + "/.config/quobran";
  const std::string state = home + "/.local/state/quobran";
  // The intermediate .local and .local/state folders must be private too, not only the program's
  // own two.
  for (const std::string& folder : {settings, state, home + "/.local", home + "/.local/state"}) {
    EXPECT_EQ(Permissions(folder), 0700u) << folder;
  }
  EXPECT_EQ(Permissions(state + "/Quobran.log"), 0600u);
  EXPECT_EQ(ReadFile(state + "/Quobran.log").rfind("***\r\n", 0), 0u);
  EXPECT_NE(ReadFile(output).find("lies in a system folder"), std::string::npos);

  // The settings are read from the configuration folder.
  WriteFile(settings + "/Quobran.ini", "[Main]\nExcludeSystem=0\n");
  ASSERT_EQ(Cli(as_user, {}, base.path() + "second.out"), done_);
  EXPECT_EQ(ReadFile(base.path() + "second.out").find("lies in a system folder"), std::string::npos);

  std::vector<std::string> help = as_user;
  help.insert(help.end(), {QUOBRAN_CLI, "--help"});
  ChildProcess helper(help, {}, base.path() + "help.out");
  ASSERT_EQ(helper.WaitExit(kRunBound), 0);
  const std::string text = ReadFile(base.path() + "help.out");
  EXPECT_NE(text.find("settings folder: " + settings + "/\n"), std::string::npos) << text;
  // The state folder's line has more text after the folder, hence the trailing space rather than a
  // newline.
  EXPECT_NE(text.find("state folder:    " + state + "/ "), std::string::npos) << text;
}

// sudo -E keeps a user's HOME and XDG variables: root must then neither write through what that
// user planted nor make folders in the user's home, and falls back to its own folders.
TEST_F(ProgramFolderProcessTest, RootNeverUsesFoldersAnotherUserControls) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  // Ownership only needs a numeric uid, so no account with this number has to exist.
  constexpr uid_t kOtherUser = 54321;
  // Root's own folder comes from the password entry for uid 0, the fallback the help must report.
  const std::string own_settings = "settings folder: " + std::string(getpwuid(0)->pw_dir) + "/.config/quobran/\n";
  const struct {
    const char* name;
    std::function<std::vector<std::string>(const std::string& home, const std::string& outside)> plant;
  } cases[] = {
      {"a link in the user's home to a folder of root's",
       [](const std::string& home, const std::string& outside) {
         testing_support::MakeDirs(home + ".config/");
         std::filesystem::create_symlink(outside, home + ".config/quobran");
         // lchown gives the link itself to the other user and leaves the target in outside with
         // root.
         EXPECT_EQ(lchown((home + ".config/quobran").c_str(), kOtherUser, kOtherUser), 0);
         return std::vector<std::string>{"HOME=" + home};
       }},
      {"a home of the user's without our folders (nothing is made there)",
       [](const std::string& home, const std::string&) { return std::vector<std::string>{"HOME=" + home}; }},
      {"XDG folders in a folder anyone may change",
       [](const std::string& home, const std::string&) {
         // The home is owned by root, but mode 0777 lets any user change it.
         EXPECT_EQ(chmod(home.c_str(), 0777), 0);
         EXPECT_EQ(chown(home.c_str(), 0, 0), 0);
         return std::vector<std::string>{"XDG_CONFIG_HOME=" + home + "config", "XDG_STATE_HOME=" + home + "state"};
       }},
      // Like /tmp: another user could plant a link under the name before root makes the folder.
      {"XDG folders still to be made in a sticky folder anyone may write in",
       [](const std::string& home, const std::string&) {
         // 01777 adds the sticky bit, as on /tmp: anyone may create entries, but only an entry's
         // owner may remove them.
         EXPECT_EQ(chmod(home.c_str(), 01777), 0);
         EXPECT_EQ(chown(home.c_str(), 0, 0), 0);
         return std::vector<std::string>{"XDG_CONFIG_HOME=" + home + "config", "XDG_STATE_HOME=" + home + "state"};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base, outside;
    const std::string home = base.path() + "home/";
    testing_support::MakeDirs(home);
    ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
    // Every case starts from a home owned by the other user.
    ASSERT_EQ(chown(home.c_str(), kOtherUser, kOtherUser), 0);
    std::vector<std::string> environment = c.plant(home, outside.path());
    // env removes the variables that would choose other folders before adding the case's own
    // settings. This argv is the prefix for both runs below.
    std::vector<std::string> argv{"/usr/bin/env", "-u", "QUOBRAN_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    // Both snapshots are compared after the runs: neither the home nor the link target may gain or
    // lose an entry.
    const std::string before_home = Describe(home), before_outside = Describe(outside.path());

    const std::string output = base.path() + "cli.out";
    ASSERT_EQ(Cli(argv, {}, output), done_) << ReadFile(output);
    // Appended only after Cli has used argv, since Cli adds its own program and arguments after
    // the prefix.
    argv.insert(argv.end(), {QUOBRAN_CLI, "--help"});
    ChildProcess help(argv, {}, base.path() + "help.out");
    ASSERT_EQ(help.WaitExit(kRunBound), 0);

    EXPECT_EQ(Describe(home), before_home);
    EXPECT_EQ(Describe(outside.path()), before_outside);
    EXPECT_NE(ReadFile(output).find("as root, not using the settings folder"), std::string::npos) << ReadFile(output);
    EXPECT_NE(ReadFile(base.path() + "help.out").find(own_settings), std::string::npos) << ReadFile(base.path() + "help.out");
  }
}

TEST_F(ProgramFolderProcessTest, APortableCopyKeepsEverythingBesideItself) {
  TempDir copy, home;
  const std::string program = copy.path() + "quobran-cli";
  // A copy of the CLI sits in a folder of its own with its own settings. Running the copy should
  // use that folder as the program folder.
  std::filesystem::copy_file(QUOBRAN_CLI, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  WriteFile(copy.path() + "Quobran.ini", "[Main]\nExcludeSystem=0\n");
  // HOME points at an empty folder, so any .config or .local created there shows the copy did not
  // keep to itself.
  const std::vector<std::string> unset{"/usr/bin/env", "-u", "QUOBRAN_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_STATE_HOME",
                                       "HOME=" + home.path()};
  const std::string output = home.path() + "cli.out";

  ASSERT_EQ(Cli(unset, {}, output, program), done_) << ReadFile(output);
  EXPECT_EQ(ReadFile(output).find("lies in a system folder"), std::string::npos) << "its own settings were read";
  EXPECT_EQ(ReadFile(copy.path() + "Quobran.log").rfind("***\r\n", 0), 0u);
  EXPECT_EQ(Describe(home.path() + ".config"), "absent");
  EXPECT_EQ(Describe(home.path() + ".local"), "absent");
}

TEST_F(ProgramFolderProcessTest, ALogPastItsBoundIsKeptAsOneOldGeneration) {
  const struct {
    const char* name;
    uint64_t size;
    std::function<void(const std::string& old_generation, const std::string& outside)> plant;
    bool rotated;
  } cases[] = {
      {"at the bound: kept", kRotationBytes, [](const std::string&, const std::string&) {}, false},
      {"past the bound", kRotationBytes + 1, [](const std::string&, const std::string&) {}, true},
      {"an older generation is replaced", kRotationBytes + 1, [](const std::string& g, const std::string&) { WriteFile(g, "older"); }, true},
      {"a FIFO there is replaced, not opened", kRotationBytes + 1,
       [](const std::string& g, const std::string&) { ASSERT_EQ(mkfifo(g.c_str(), 0600), 0); }, true},
      {"a link there is replaced, not followed", kRotationBytes + 1,
       [](const std::string& g, const std::string& o) { std::filesystem::create_symlink(o + "target", g); }, true},
      {"a folder there that cannot be replaced: the log grows on, nothing lost", kRotationBytes + 1,
       [](const std::string& g, const std::string&) {
         testing_support::MakeDirs(g + "/");
         WriteFile(g + "/inside", "x");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home, outside;
    WriteFile(outside.path() + "target", "precious");
    const std::string log = home.path() + "Quobran.log";
    // resize_file pads the log with zero bytes to the exact case size. Its first 9 bytes stay "old
    // log\r\n".
    WriteFile(log, "old log\r\n");
    std::filesystem::resize_file(log, c.size);
    // The plant goes where the old generation would be written, at Quobran.log.1.
    c.plant(log + ".1", outside.path());

    ASSERT_EQ(Cli({}, {"QUOBRAN_HOME=" + home.path()}, outside.path() + "cli.out"), done_) << ReadFile(outside.path() + "cli.out");
    EXPECT_EQ(ReadFile(outside.path() + "target"), "precious");
    const std::string fresh = ReadFile(log);
    if (c.rotated) {
      EXPECT_EQ(fresh.rfind("***\r\n", 0), 0u);
      EXPECT_NE(fresh.find("\tQuobran\tStarted\tUser request\r\n"), std::string::npos);
      // A fresh log under 4096 bytes shows the old content moved away rather than being kept in
      // front of the new lines.
      EXPECT_LT(fresh.size(), 4096u);
      struct stat info {};
      ASSERT_EQ(lstat((log + ".1").c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode));
      // The old generation is a regular file of the full old size. The old log was renamed whole,
      // not copied in part.
      EXPECT_EQ(static_cast<uint64_t>(info.st_size), c.size);
      EXPECT_EQ(ReadFile(log + ".1").substr(0, 9), "old log\r\n");
    } else {
      EXPECT_EQ(fresh.substr(0, 9), "old log\r\n");
      // Without rotation the new run's lines follow the old content directly: at offset c.size
      // come "\r\n\r\n" and the marker.
      EXPECT_EQ(fresh.substr(c.size, 9), "\r\n\r\n***\r\n");
      // In the folder case, Quobran.log.1 is the planted folder. Only the at-bound case requires
      // that no old generation exists.
      if (c.size <= kRotationBytes) {
        EXPECT_EQ(Describe(log + ".1"), "absent");
      }
    }
  }
}

}  // namespace
