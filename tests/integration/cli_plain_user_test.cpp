// quobran-cli as a real process run by a plain user and by root over the same loop-mounted btrfs:
// figures that need privilege read "Unknown", refusals are logged, counted and told by the exit
// code; and folders on a file system without per-file compression are named.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "child_process.h"
#include "engine_harness.h"
#include "sample_data.h"
#include "scratch_btrfs.h"
#include "shell_command.h"
#include "temp_dir.h"
#include "test_user.h"

namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::WriteFile;

// Each run that meets a figure it cannot read should print this notice exactly once, not once per
// file; the tests count its occurrences to check that.
constexpr const char* kNotice = "exact figures need administrator rights";
// The stretch options shared by the plain user's run and root's run, so both go through the same
// tree with the same choices and differ only in privilege.
constexpr const char* kStretch = "stretch --no-smart-file --no-try-file --no-exclude-system --decomp-worthy";

// Counts overlapping matches, because each search resumes one byte after the last hit: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The exit code stays -1000 when the child has not ended within the wait, so it fails any expected
// exit code. Standard output and error both go to one file, so `said` keeps their interleaving.
struct CliRun {
  int exit_code = -1000;
  std::string said;  // standard output and error
};

class CliPlainUserTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_SCRATCH_BTRFS();
    // Being a static, it is evaluated once per process: the first test moves the whole test
    // program into the new namespace, and every later test stays in it.
    static const bool isolated = unshare(CLONE_NEWNET) == 0;
    ASSERT_TRUE(isolated);
    // noatime keeps the test's own reads of the files from making them look recently used.
    fs_ = std::make_unique<testing_support::ScratchBtrfs>(256, "noatime");
    root_ = fs_->root();
    // The user reaches the mount through the scratch folder, which is root's alone.
    const std::string scratch = std::filesystem::path(root_).parent_path().parent_path().string();
    // The mount lies two folders below the scratch folder. Both must be searchable by others, or
    // the plain user cannot reach the tree at all.
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // The cli run as the plain user writes its output files here, so the folder must be writable
    // by anyone.
    ASSERT_EQ(chmod(out_.path().c_str(), 0777), 0);
  }

  // Seldom used, compressible files of `owner` below `folder`.
  void Files(const std::string& folder, const std::vector<std::string>& names, const std::string& owner) {
    testing_support::MakeDirs(folder);
    // Each file is 1,200,000 bytes of compressible text.
    for (const std::string& name : names) WriteFile(folder + name, testing_support::CompressibleText(1200000));
    // The closing quote comes before `*`, so the shell expands the glob over the folder's files.
    // `touch -d` sets both access and modification time ten days back, making them seldom used.
    // chown decides whether the plain user may change them.
    ASSERT_EQ(Shell("touch -d '10 days ago' '" + folder + "'* && chown " + owner + " '" + folder + "'*"), 0);
  }

  // `as` is the prefix that runs the command as another user, or empty for root. Every run gets
  // its own numbered output file, so one run's text never mixes with the next. The folder is put
  // in single quotes, so it must not hold a quote itself.
  CliRun Cli(const std::vector<std::string>& as, const std::string& arguments, const std::string& folder) {
    const std::string output = out_.path() + "run" + std::to_string(++runs_);
    std::vector<std::string> argv = as;
    // `--log` points every run, whether the user's or root's, at the one log the test made
    // writable for both.
    argv.insert(argv.end(), {"/bin/sh", "-c", std::string(QUOBRAN_CLI) + " " + arguments + " --log '" + Log() + "' '" +
                                                  folder + "'"});
    ChildProcess cli(argv, {"QUOBRAN_HOME=" + out_.path()}, output);
    CliRun run;
    // If the cli has not ended within 60 seconds, the value is -1000, and the ChildProcess
    // destructor then ends it.
    run.exit_code = cli.WaitExit(60s).value_or(-1000);
    run.said = ReadFile(output);
    return run;
  }

  std::string Log() const { return out_.path() + "Quobran.log"; }

  std::unique_ptr<testing_support::ScratchBtrfs> fs_;
  std::string root_;
  testing_support::TempDir out_;
  int runs_ = 0;
};

TEST_F(CliPlainUserTest, APlainUserSeesUnknownAndEveryRefusalWhileRootKeepsTheExactFigures) {
  const std::string home = root_ + "home";
  // The pid modulo 100000 keeps the user name unique across test programs running at the same
  // time. For example, pid 1234567 gives honest12_u34567.
  testing_support::TestUser user("honest12_u" + std::to_string(getpid() % 100000), home);
  ASSERT_TRUE(user.Created());
  ASSERT_EQ(Shell("chmod 0755 '" + home + "'"), 0);
  Files(home + "/own/", {"a.txt", "b.txt", "c.txt"}, user.name());
  Files(home + "/roots/", {"r1.txt", "r2.txt"}, "root");
  // Both folders belong to the user, but the files under roots/ stay root's. The user can list
  // them but cannot rewrite them, which is exactly the refusal counted below.
  ASSERT_EQ(Shell("chown " + user.name() + " '" + home + "/own' '" + home + "/roots'"), 0);
  // Root creates the log and opens it to everyone, so the user's run can append to it and the test
  // can read it afterwards.
  ASSERT_EQ(Shell("touch '" + Log() + "' && chmod 0666 '" + Log() + "'"), 0);

  const CliRun stretch = Cli(user.RunAs(), kStretch, home);
  // Exit code 4: the pass finished, but files were left unchanged. Here those are the two files
  // owned by root.
  EXPECT_EQ(stretch.exit_code, 4) << stretch.said;
  EXPECT_THAT(stretch.said, AllOf(HasSubstr("Saved Disk(s) Space: Unknown\n"), HasSubstr("Files left unchanged: 2\n"),
                                  HasSubstr("  Read-only or no permission: 2\n")));
  EXPECT_EQ(Occurrences(stretch.said, kNotice), 1u) << stretch.said;
  const std::vector<std::string> events = testing_support::ReadLogEvents(Log());
  for (const char* name : {"r1.txt", "r2.txt"}) {
    const std::string path = home + "/roots/" + name;
    EXPECT_THAT(events, Contains("Unchanged|" + path + "|Read-only or no permission")) << name;
  }
  // The user's own files were compressed all the same.
  EXPECT_EQ(ReadFile(home + "/own/a.txt").size(), 1200000u);
  // The first field of lsattr holds the flags. Keeping its first 20 characters and grepping for c
  // checks the compression flag without matching the path.
  EXPECT_EQ(Shell("lsattr '" + home + "/own/a.txt' | cut -c1-20 | grep -q c"), 0);

  // Met compressed, the files' real size needs privilege: unknown, not a false 0.
  const CliRun analysis = Cli(user.RunAs(), "analyze --no-exclude-system", home);
  EXPECT_EQ(analysis.exit_code, 0) << analysis.said;
  EXPECT_THAT(analysis.said, AllOf(HasSubstr("Real Files Size on Disc(s): Unknown\n"),
                                   HasSubstr("Already Saved Space: Unknown\n"), Not(HasSubstr("Files left unchanged"))));
  EXPECT_EQ(Occurrences(analysis.said, kNotice), 1u) << analysis.said;

  // Root on the same tree: exact figures, the three compressed files counted as saved space.
  const CliRun exact = Cli({}, "analyze --no-exclude-system", home);
  EXPECT_EQ(exact.exit_code, 0) << exact.said;
  EXPECT_THAT(exact.said, AllOf(Not(HasSubstr("Disc(s): Unknown")), Not(HasSubstr("Already Saved Space: Unknown")),
                                Not(HasSubstr(kNotice)), HasSubstr("Compressed Files Count: 3\n")));
  // 3.4 MiB of text on disk, compressed to a small part of it.
  EXPECT_THAT(exact.said, testing::ContainsRegex("Already Saved Space: [23] Mebibytes")) << exact.said;
  const CliRun root_stretch = Cli({}, kStretch, home);
  EXPECT_EQ(root_stretch.exit_code, 0) << root_stretch.said;
  // As root, the root-owned files can be changed too, so nothing is left unchanged and the exit
  // code is 0.
  EXPECT_THAT(root_stretch.said, AllOf(HasSubstr("Saved Disk(s) Space: "), Not(HasSubstr("Space: Unknown")),
                                       Not(HasSubstr("Files left unchanged"))));
}

// A tmpfs of our own, mounted for the test.
class Tmpfs {
 public:
  // mount needs privilege. When it fails, mounted_ stays false, and the test stops at its ASSERT.
  Tmpfs() { mounted_ = mount("none", dir_.path().c_str(), "tmpfs", 0, "size=4m") == 0; }
  ~Tmpfs() {
    // MNT_DETACH unmounts even if the mount is still busy. The destructor body runs before dir_ is
    // destroyed, so the unmount always comes first.
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string path() const { return dir_.path(); }

 private:
  testing_support::TempDir dir_;
  bool mounted_ = false;
};

TEST_F(CliPlainUserTest, FoldersWithoutPerFileCompressionAreNamedWithTheirFileSystem) {
  Tmpfs tmpfs;
  ASSERT_TRUE(tmpfs.mounted());
  WriteFile(tmpfs.path() + "a.txt", testing_support::CompressibleText(100000));
  // A folder on tmpfs is named with its file system exactly once per run, whether it is the only
  // folder given or sits beside one on btrfs.
  const std::string named = tmpfs.path() + " lies on tmpfs, which has no per-file compression";
  struct Case {
    const char* what;
    std::string folders;
    int exit_code;
  } cases[] = {
      {"only tmpfs", "'" + tmpfs.path() + "'", 5},
      {"tmpfs beside btrfs", "'" + root_ + "' '" + tmpfs.path() + "'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This shares runs_ with Cli(), so output file names never repeat within a test.
    const std::string output = out_.path() + "fs-" + std::to_string(++runs_);
    // Without a run-as prefix, this runs as root.
    ChildProcess cli({"/bin/sh", "-c", std::string(QUOBRAN_CLI) + " analyze --no-exclude-system " + c.folders},
                     {"QUOBRAN_HOME=" + out_.path()}, output);
    EXPECT_EQ(cli.WaitExit(60s).value_or(-1000), c.exit_code) << ReadFile(output);
    EXPECT_EQ(Occurrences(ReadFile(output), named), 1u) << ReadFile(output);
  }
}

}  // namespace
