// Velnor run by a plain user on a loop-mounted btrfs: without fanotify it watches the user's home
// folder with inotify, records and saves uses there as the root Velnor does, and copes with a
// watch limit, folders removed under it and a home on another file system without ending.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "child_process.h"
#include "sample_data.h"
#include "scratch_btrfs.h"
#include "shared/ascii_case.h"
#include "shared/use_data_file.h"
#include "shared/use_data_format.h"
#include "temp_dir.h"
#include "test_user.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Eventually;
using testing_support::ReadFile;
using testing_support::WriteFile;

// Lowers the user's share of inotify watches for a moment; restores it however the test ends.
class WatchLimit {
 public:
  explicit WatchLimit(int limit) : saved_(Trimmed(ReadFile(kPath))) { Write(std::to_string(limit)); }
  ~WatchLimit() { Write(saved_); }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/inotify/max_user_watches";
  static std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  static void Write(const std::string& value) { std::ofstream(kPath) << value << "\n"; }
  std::string saved_;
};

class VelnorPlainUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string isolation = testing_support::IsolateMarkers();
    if (!isolation.empty()) GTEST_SKIP() << isolation;
    REQUIRE_SCRATCH_BTRFS();
    fs_ = std::make_unique<testing_support::ScratchBtrfs>(256);
    root_ = fs_->root();
    // The user reaches the mount through the scratch folder, which is root's alone.
    const std::string scratch = std::filesystem::path(root_).parent_path().parent_path().string();
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(out_.path().c_str(), 0777), 0);
  }
  void MakeUser(const std::string& home) {
    user_ = std::make_unique<testing_support::TestUser>("velnor12_p" + std::to_string(getpid() % 100000), home);
    ASSERT_TRUE(user_->Created());
    home_ = home + "/";
  }
  std::unique_ptr<ChildProcess> Velnor() {
    std::vector<std::string> argv = user_->RunAs();
    argv.insert(argv.end(), {VELNOR_PATH, "--headless"});
    return std::make_unique<ChildProcess>(argv, std::vector<std::string>{"VELNOR_SAVE_PERIOD_MS=300"}, Output());
  }
  std::string Output() const { return out_.path() + "velnor.out"; }
  bool Said(const std::string& text) const { return ReadFile(Output()).find(text) != std::string::npos; }
  std::map<std::string, shared::UseRecord> Records() const {
    const shared::UseData data = shared::ReadUseData(home_ + ".local/state/quobran/Morvast.velnr");
    std::map<std::string, shared::UseRecord> records;
    shared::UseRecordReader reader(data.content);
    for (shared::UseRecord record; reader.Next(record);) records[std::string(record.Path)] = record;
    return records;
  }
  bool Saved(const std::string& relative) const { return Records().count(shared::AsciiLower(home_ + relative)) != 0; }
  // A quiet monitor keeps its table in its wait: go on using the file until a save takes it.
  bool UseUntilSaved(const std::string& relative) {
    return Eventually([&] {
      WriteFile(home_ + relative, "used " + std::to_string(++writes_));
      std::this_thread::sleep_for(50ms);
      return Saved(relative);
    }, 20s);
  }

  std::unique_ptr<testing_support::ScratchBtrfs> fs_;
  std::string root_;
  std::string home_;
  testing_support::TempDir out_;
  std::unique_ptr<testing_support::TestUser> user_;
  int writes_ = 0;
};

TEST_F(VelnorPlainUserTest, RecordsCreateWriteRenameAndReadInTheHomeFolder) {
  ASSERT_NO_FATAL_FAILURE(MakeUser(root_ + "home"));
  testing_support::MakeDirs(home_ + "work/deep/deeper/");
  WriteFile(home_ + "work/read.txt", "to be read");
  WriteFile(home_ + "work/deep/deeper/gone.txt", "to be removed with its folders");
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([&] { return Said("watching " + home_ + " (inotify, "); })) << ReadFile(Output());

  WriteFile(home_ + "work/created.txt", "new");  // create and write
  std::filesystem::rename(home_ + "work/created.txt", home_ + "work/renamed.txt");
  EXPECT_EQ(ReadFile(home_ + "work/read.txt"), "to be read");
  std::filesystem::remove_all(home_ + "work/deep");  // folders removed while watched
  testing_support::MakeDirs(home_ + "work/later/");  // a folder that appears is watched too
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(UseUntilSaved("work/later/new.txt")) << ReadFile(Output());
  const auto records = Records();
  for (const char* used : {"work/created.txt", "work/renamed.txt", "work/read.txt", "work/deep"}) {
    EXPECT_EQ(records.count(shared::AsciiLower(home_ + used)), 1u) << used;
  }
  for (const auto& [path, record] : records) {
    EXPECT_EQ(path.find("/.local/state/quobran/"), std::string::npos) << "its own saves are no uses: " << path;
  }
  EXPECT_TRUE(velnor->Running());
  velnor->Signal(SIGTERM);
  EXPECT_TRUE(velnor->WaitExit(10s).has_value());
}

// The user's watches run out: it watches what fits, says so once, and goes on.
TEST_F(VelnorPlainUserTest, AtTheWatchLimitItWatchesWhatFitsAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(MakeUser(root_ + "home"));
  for (int i = 0; i < 40; ++i) testing_support::MakeDirs(home_ + "many/" + std::to_string(i) + "/");
  std::unique_ptr<ChildProcess> velnor;
  {
    const WatchLimit limit(12);
    velnor = Velnor();
    ASSERT_TRUE(Eventually([&] { return Said("watch limit"); })) << ReadFile(Output());
  }
  EXPECT_TRUE(Said("watching " + home_ + " (inotify, ")) << ReadFile(Output());
  std::this_thread::sleep_for(2500ms);  // a check with the limit restored
  ASSERT_TRUE(velnor->Running());
  EXPECT_TRUE(UseUntilSaved("top.txt")) << "the folders that fit are watched";
}

// A home folder off the btrfs drive, whose root is root's: that drive is not watched, said once.
TEST_F(VelnorPlainUserTest, AHomeOnAnotherFileSystemLeavesTheDriveUnwatched) {
  testing_support::TempDir elsewhere;
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0755), 0);
  ASSERT_NO_FATAL_FAILURE(MakeUser(elsewhere.path() + "home"));
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([&] { return Said(root_ + ": not watched: "); })) << ReadFile(Output());
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(velnor->Running());
  const std::string output = ReadFile(Output());
  EXPECT_EQ(output.find(root_ + ": not watched: "), output.rfind(root_ + ": not watched: ")) << "said once";
}

}  // namespace
