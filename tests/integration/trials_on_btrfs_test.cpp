// Trials on a real btrfs: made on several workers, taken from the cache, and on files that change
// between their trial and their decision.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "engine/defragmenter.h"
#include "engine/dscan.h"
#include "engine/engine_factory.h"
#include "engine/file_decision.h"
#include "engine/trials_ahead.h"
#include "engine_harness.h"
#include "fake_volume.h"
#include "platform/file_system.h"
#include "scratch_btrfs.h"
#include "shell_command.h"

namespace {

using engine::CheckTreeNode;
using testing_support::MakeDirs;
using testing_support::WriteFile;

// The system's file system, counting the reads of each file's data; `after_read` runs on the
// reading thread right after a read.
class CountingFiles final : public platform::FileSystem {
 public:
  bool ReadAttributes(const std::string& path, platform::AttributeRecord& record) override {
    return real_->ReadAttributes(path, record);
  }
  bool ReadEntryAttributes(const std::string& path, const platform::DirEntry& entry,
                           platform::AttributeRecord& record) override {
    return real_->ReadEntryAttributes(path, entry, record);
  }
  int64_t CompressedSize(const std::string& path) override { return real_->CompressedSize(path); }
  bool GetDiskFreeSpace(const std::string& path, platform::DiskGeometry& geometry) override {
    return real_->GetDiskFreeSpace(path, geometry);
  }
  platform::ChangeOutcome SetCompression(const std::string& path, const platform::AttributeRecord& record,
                                         bool compress) override {
    return real_->SetCompression(path, record, compress);
  }
  int64_t ReadFileStart(const std::string& path, char* buffer, size_t size) override {
    const int64_t read = real_->ReadFileStart(path, buffer, size);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++reads_[path];
    }
    if (after_read) after_read(path);
    return read;
  }

  int Reads(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_.count(path) ? reads_[path] : 0;
  }
  int TotalReads() {
    std::lock_guard<std::mutex> lock(mutex_);
    int total = 0;
    for (const auto& [path, count] : reads_) total += count;
    return total;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    reads_.clear();
  }

  std::function<void(const std::string&)> after_read;

 private:
  std::unique_ptr<platform::FileSystem> real_ = platform::MakeLinuxFileSystem();
  std::mutex mutex_;
  std::map<std::string, int> reads_;
};

// Every counted file's figures, in the order counted, its path cut to below `root`.
class FiguresRecorder final : public engine::FileFiguresListener {
 public:
  explicit FiguresRecorder(std::string root) : root_(std::move(root)) {}
  void FileCounted(const engine::FileFigures& f) override {
    lines.push_back(std::string(f.path.substr(root_.size())) + " " + std::to_string(f.size) + " " +
                    std::to_string(f.on_disk) + " " + std::to_string(f.actual) + " " + std::to_string(f.gain));
  }
  std::vector<std::string> lines;

 private:
  std::string root_;
};

platform::FileTime Now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return platform::FileTimeFromUnix(seconds, 0);
}

std::string Noise(size_t size, std::mt19937& random) {
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

std::string Text(size_t size, std::mt19937& random) {
  static const char* const words[] = {"stretch ", "volume ", "cluster ", "extent ", "trial\n", "walk ", "of "};
  std::string data;
  while (data.size() < size) data += words[random() % 7];
  data.resize(size);
  return data;
}

void SetTimes(const std::string& path, time_t access, time_t write) {
  const timespec times[2] = {{access, 0}, {write, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The same files for the same seed: text and noise from 100 bytes to 1.5 MiB, some used lately,
// some named as poorly compressing, in three folders.
void MakeTree(const std::string& top, unsigned seed) {
  std::mt19937 random(seed);
  const size_t sizes[] = {100, 9000, 20000, 70000, 300000, 1500000};
  const char* const names[] = {".txt", ".jpg", ".log", ".bin"};
  const time_t now = time(nullptr);
  for (const std::string folder : {"", "a/", "a/b/", "c/"}) {
    MakeDirs(top + folder);
    for (int i = 0; i < 14; ++i) {
      const std::string path = top + folder + "f" + std::to_string(i) + names[random() % 4];
      const size_t size = sizes[random() % 6];
      WriteFile(path, random() % 3 == 0 ? Noise(size, random) : Text(size, random));
      const bool recent = random() % 5 == 0;
      SetTimes(path, now - (recent ? 60 : 10 * 86400), now - 20 * 86400);
    }
  }
}

struct PassResult {
  std::vector<std::string> events;
  std::vector<std::string> figures;
  int64_t saved = 0;
  int64_t on_disk = 0;
  int64_t real_on_disk = 0;
};

// A real engine over `top` with TryFile and SmartFile, started at once; the log's paths are cut
// to below `top`.
class EngineOnTree {
 public:
  EngineOnTree(platform::FileSystem& files, const std::string& top, bool stretch,
               std::unique_ptr<engine::TrialCache> cache = nullptr)
      : top_(top),
        stretch_(stretch),
        defragmenter_(files, volume_),
        figures_(top),
        decision_(files, defragmenter_, &figures_, engine::StretchAction::kJudge, std::move(cache)) {
    clock_.SetSystemTime(Now());
    tree_.AddDrive(CheckTreeNode::kStateChecked, "/").Add(CheckTreeNode::kKindFolder, CheckTreeNode::kStateChecked, top);
    log_ = engine::ActivityLog::Open(dir_.path() + "log", true, clock_);
    engine_ = engine::MakeEngine(clock_, dispatcher_, decision_, &tree_);
    engine::Options options = engine::DefaultOptions();
    options.TryFile = true;
    options.SmartFile = true;
    options.ExcludeSystem = false;
    options.UseVelnor = false;
    options.Defragment = false;
    options.DefragmentAny = false;
    engine_->SetOptions(options, engine::Engine::Rescan::kYes);
    if (stretch) engine_->Stretch(options, nullptr);
  }

  engine::Engine& engine() { return *engine_; }
  void Start() { engine_->Start({}, log_.get()); }
  bool Done() const { return stretch_ ? engine_->Snapshot().StretchComplete : engine_->Snapshot().AnalyzeComplete; }
  void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
      dispatcher_.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  PassResult Finish() {
    for (int i = 0; i < 60000 && !Done(); ++i) PumpFor(std::chrono::milliseconds(1));
    EXPECT_TRUE(Done());
    const engine::EngineSnapshot shot = engine_->Snapshot();
    engine_.reset();
    PassResult result;
    result.saved = shot.SavedSpace;
    result.on_disk = shot.FilesSizeOnDisk;
    result.real_on_disk = shot.RealFilesSizeOnDisk;
    for (std::string event : testing_support::ReadLogEvents(dir_.path() + "log")) {
      const size_t at = event.find(top_);
      if (at != std::string::npos) event.erase(at, top_.size());
      result.events.push_back(event);
    }
    result.figures = figures_.lines;
    return result;
  }

 private:
  std::string top_;
  bool stretch_;
  testing_support::TempDir dir_;
  testing_support::FakeClock clock_;
  platform::QueuedDispatcher dispatcher_;
  testing_support::FakeDefragVolume volume_;
  engine::Defragmenter defragmenter_;
  FiguresRecorder figures_;
  engine::FileDecision decision_;
  testing_support::FakeTree tree_;
  std::unique_ptr<engine::ActivityLog> log_;
  std::unique_ptr<engine::Engine> engine_;
};

PassResult RunPass(platform::FileSystem& files, const std::string& top, bool stretch,
                   std::unique_ptr<engine::TrialCache> cache = nullptr) {
  EngineOnTree run(files, top, stretch, std::move(cache));
  run.Start();
  return run.Finish();
}

void ExpectSamePass(const PassResult& got, const PassResult& expected) {
  EXPECT_EQ(got.events, expected.events);
  EXPECT_EQ(got.figures, expected.figures);
  EXPECT_EQ(got.saved, expected.saved);
  EXPECT_EQ(got.on_disk, expected.on_disk);
  EXPECT_EQ(got.real_on_disk, expected.real_on_disk);
}

class TrialsOnBtrfsTest : public testing::Test {
 protected:
  ~TrialsOnBtrfsTest() override { engine::SetTrialWorkerCount(0); }
};

TEST_F(TrialsOnBtrfsTest, AStretchWithManyWorkersLogsAndCountsAsOneWorker) {
  REQUIRE_SCRATCH_BTRFS();
  testing_support::ScratchBtrfs fs(512);
  MakeTree(fs.root() + "one/", 7);
  MakeTree(fs.root() + "many/", 7);
  CountingFiles files;
  engine::SetTrialWorkerCount(1);
  const PassResult one = RunPass(files, fs.root() + "one/", true);
  engine::SetTrialWorkerCount(4);
  const PassResult many = RunPass(files, fs.root() + "many/", true);
  ExpectSamePass(many, one);
  // Not a pass that decides alike by deciding nothing: some files were compressed, some were not.
  const auto compressed = std::count_if(one.events.begin(), one.events.end(),
                                        [](const std::string& e) { return e.rfind("Compress|", 0) == 0; });
  EXPECT_GT(compressed, 3);
  EXPECT_LT(compressed, static_cast<long>(one.figures.size()) - 3);
}

// A tree on a btrfs of its own, and a trial cache in a state folder of its own.
struct TreeWithCache {
  explicit TreeWithCache(unsigned seed) { MakeTree(top, seed); }
  std::unique_ptr<engine::TrialCache> Cache() const {
    return std::make_unique<engine::TrialCache>(platform::ProgramFolder(state.path()));
  }

  testing_support::ScratchBtrfs fs{512};
  testing_support::TempDir state;
  const std::string top = fs.root() + "tree/";
};

TEST_F(TrialsOnBtrfsTest, ARepeatedAnalysisReadsOnlyTheFilesThatChanged) {
  REQUIRE_SCRATCH_BTRFS();
  TreeWithCache tree(11);
  const std::string& top = tree.top;
  CountingFiles files;
  const auto cache = [&] { return tree.Cache(); };
  const PassResult plain = RunPass(files, top, false);
  const int trials = files.TotalReads();
  ASSERT_GT(trials, 10);

  for (unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    engine::SetTrialWorkerCount(workers);
    unlink((tree.state.path() + engine::kTrialCacheFileName).c_str());
    files.Clear();
    ExpectSamePass(RunPass(files, top, false, cache()), plain);
    EXPECT_EQ(files.TotalReads(), trials);
    files.Clear();
    ExpectSamePass(RunPass(files, top, false, cache()), plain);
    EXPECT_EQ(files.TotalReads(), 0);
  }

  // The same size and modification time, other bytes: only the change time tells.
  const std::string changed = top + "a/changed.txt";
  std::mt19937 random(3);
  WriteFile(changed, Text(200000, random));
  SetTimes(changed, time(nullptr) - 10 * 86400, time(nullptr) - 20 * 86400);
  files.Clear();
  const PassResult before = RunPass(files, top, false, cache());
  EXPECT_EQ(files.TotalReads(), 1);
  std::mt19937 other(4);
  WriteFile(changed, Noise(200000, other));
  SetTimes(changed, time(nullptr) - 10 * 86400, time(nullptr) - 20 * 86400);
  files.Clear();
  const PassResult after = RunPass(files, top, false, cache());
  EXPECT_EQ(files.TotalReads(), 1);
  EXPECT_EQ(files.Reads(changed), 1);
  ExpectSamePass(after, RunPass(files, top, false));
  EXPECT_NE(after.saved, before.saved);
}

dev_t DeviceOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// As after a restart that mounts the volumes in another order: its old device number is taken by
// another file system while it is away, so it comes back under a new one.
TEST_F(TrialsOnBtrfsTest, TheCacheStillAnswersWhenTheVolumeComesBackUnderAnotherDeviceNumber) {
  REQUIRE_SCRATCH_BTRFS();
  TreeWithCache tree(5);
  const std::string& top = tree.top;
  CountingFiles files;
  const PassResult first = RunPass(files, top, false, tree.Cache());
  ASSERT_GT(files.TotalReads(), 10);
  const dev_t device = DeviceOf(top);

  std::unique_ptr<testing_support::ScratchBtrfs> other;
  tree.fs.Remount([&] {
    other = std::make_unique<testing_support::ScratchBtrfs>();
    // Each new subvolume takes the lowest free number: sooner or later the one given back.
    bool taken = DeviceOf(other->root()) == device;
    for (int i = 0; !taken && i < 64; ++i) {
      const std::string subvolume = other->root() + "s" + std::to_string(i);
      ASSERT_EQ(testing_support::Shell("btrfs -q subvolume create '" + subvolume + "' >/dev/null"), 0);
      taken = DeviceOf(subvolume) == device;
    }
  });
  ASSERT_NE(DeviceOf(top), device);

  files.Clear();
  ExpectSamePass(RunPass(files, top, false, tree.Cache()), first);
  EXPECT_EQ(files.TotalReads(), 0);
}

// A pause or a termination asked for at the first trial: the workers start no read after it, and
// a paused pass ends as one never paused.
TEST_F(TrialsOnBtrfsTest, PausedOrEndedWalksLeaveTheWorkersIdle) {
  REQUIRE_SCRATCH_BTRFS();
  testing_support::ScratchBtrfs fs;
  const std::string top = fs.root() + "tree/";
  MakeDirs(top);
  std::mt19937 random(8);
  constexpr int kFiles = 80;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = top + "f" + std::to_string(i) + ".txt";
    WriteFile(path, Text(300000, random));
    SetTimes(path, time(nullptr) - 10 * 86400, time(nullptr) - 20 * 86400);
  }
  engine::SetTrialWorkerCount(2);
  CountingFiles plain_files;
  const PassResult plain = RunPass(plain_files, top, false);
  ASSERT_EQ(plain_files.TotalReads(), kFiles);
  // The engine's own, and per worker the read under way and one begun as the request came: far
  // fewer than the eight mebibytes of 300 kB files the workers may otherwise read ahead.
  constexpr int kMostReadsAfterTheRequest = 1 + 2 * 2;

  for (const bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause" : "terminate");
    CountingFiles files;
    EngineOnTree run(files, top, false);
    std::atomic<bool> asked{false};
    files.after_read = [&](const std::string&) {
      if (asked.exchange(true)) return;
      pause ? run.engine().SetPaused(true) : run.engine().Terminate();
    };
    run.Start();
    run.PumpFor(std::chrono::milliseconds(400));
    const int settled = files.TotalReads();
    run.PumpFor(std::chrono::milliseconds(600));
    EXPECT_EQ(files.TotalReads(), settled);
    EXPECT_LE(settled, kMostReadsAfterTheRequest);
    if (pause) {
      run.engine().SetPaused(false);
      ExpectSamePass(run.Finish(), plain);
    } else {
      run.engine().WaitFor([] {});
    }
  }
}

// A decision with two trial workers whose folder walk the test thread makes itself, playing the
// engine step by step.
class DecisionOnTestThread {
 public:
  explicit DecisionOnTestThread(CountingFiles& files) : files_(files), defragmenter_(files, volume_) {
    clock_.SetSystemTime(Now());
    engine::SetTrialWorkerCount(2);
    scan.TryFile = true;
    scan.SmartFile = false;
  }
  ~DecisionOnTestThread() { decision.PassEnded(); }

  // Until the files' data has been read `count` times, for at most ten seconds.
  void WaitForReads(int count) {
    for (int i = 0; i < 10000 && files_.TotalReads() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Decides on every file of `folder` in listing order and leaves it.
  void Walk(const std::string& folder) {
    platform::DirectoryReader reader;
    ASSERT_TRUE(reader.Open(folder));
    platform::DirEntry entry;
    while (reader.Next(entry)) {
      if (entry.name[0] != '.') decision.Decide(scan, folder + entry.name, entry);
    }
    decision.FolderDone();
  }

 private:
  CountingFiles& files_;
  testing_support::FakeClock clock_;
  platform::QueuedDispatcher dispatcher_;
  testing_support::FakeDefragVolume volume_;
  engine::Defragmenter defragmenter_;

 public:
  engine::FileDecision decision{files_, defragmenter_};
  engine::DScan scan{{clock_, dispatcher_, decision}};
};

// The decision on a folder whose files the workers have tried: the test thread plays the engine.
TEST_F(TrialsOnBtrfsTest, AFileChangedAfterItsTrialIsDecidedOnItsNewBytes) {
  REQUIRE_SCRATCH_BTRFS();
  testing_support::ScratchBtrfs fs;
  const std::string top = fs.root() + "tree/";
  MakeDirs(top);
  std::mt19937 random(5);
  // Compressible when tried, noise when decided: once after the trial, once during it.
  const std::string after_trial = top + "after-trial.txt";
  const std::string during_trial = top + "during-trial.txt";
  const std::string steady = top + "steady.txt";
  for (const std::string& path : {after_trial, during_trial, steady}) WriteFile(path, Text(100000, random));
  const std::string noise = Noise(100000, random);

  CountingFiles files;
  files.after_read = [&](const std::string& path) {
    if (path == during_trial && files.Reads(path) == 1) WriteFile(path, noise);
  };
  DecisionOnTestThread engine(files);
  engine.decision.FolderAhead(engine.scan, top, "");
  engine.WaitForReads(3);
  ASSERT_EQ(files.TotalReads(), 3);
  WriteFile(after_trial, noise);
  engine.Walk(top);
  EXPECT_EQ(files.Reads(after_trial), 2);
  EXPECT_EQ(files.Reads(during_trial), 2);
  EXPECT_EQ(files.Reads(steady), 1);
  EXPECT_THAT(engine.scan.CandidateFiles, ::testing::ElementsAre(steady));
}

// The test thread plays the engine: the workers go on from a folder into the one named as next,
// and the engine takes their results there; results for a next folder the walk does not enter
// are never taken for another.
TEST_F(TrialsOnBtrfsTest, WorkersGoOnIntoTheNextFolder) {
  REQUIRE_SCRATCH_BTRFS();
  testing_support::ScratchBtrfs fs;
  const std::string top = fs.root() + "tree/";
  std::mt19937 random(9);
  std::map<std::string, std::vector<std::string>> files_of;
  for (const std::string folder : {"a/", "b/", "c/"}) {
    MakeDirs(top + folder);
    // One file in a, so the workers are through it at once; c's files are noise: no candidates.
    for (int i = 0; i < (folder == "a/" ? 1 : 3); ++i) {
      const std::string path = top + folder + "f" + std::to_string(i) + ".txt";
      WriteFile(path, folder == "c/" ? Noise(100000, random) : Text(100000, random));
      SetTimes(path, time(nullptr) - 10 * 86400, time(nullptr) - 20 * 86400);
      files_of[folder].push_back(path);
    }
  }

  CountingFiles files;
  DecisionOnTestThread engine(files);
  engine.decision.FolderAhead(engine.scan, top + "a/", top + "b/");
  engine.WaitForReads(4);
  ASSERT_EQ(files.TotalReads(), 4);
  engine.Walk(top + "a/");
  engine.decision.FolderAhead(engine.scan, top + "b/", "");
  engine.Walk(top + "b/");
  for (const std::string& path : files_of["a/"]) EXPECT_EQ(files.Reads(path), 1) << path;
  for (const std::string& path : files_of["b/"]) EXPECT_EQ(files.Reads(path), 1) << path;
  EXPECT_EQ(engine.scan.CandidateFiles.size(), 4u);

  // b is tried as the next folder, but the walk goes to c: its files get trials of their own.
  files.Clear();
  engine.scan.CandidateFiles.clear();
  engine.decision.FolderAhead(engine.scan, top + "a/", top + "b/");
  engine.WaitForReads(4);
  engine.Walk(top + "a/");
  engine.decision.FolderAhead(engine.scan, top + "c/", "");
  engine.Walk(top + "c/");
  for (const std::string& path : files_of["c/"]) EXPECT_EQ(files.Reads(path), 1) << path;
  EXPECT_EQ(engine.scan.CandidateFiles.size(), 1u);
}

// Folders a rule keeps the walk out of are never read, not even as the next folder.
TEST_F(TrialsOnBtrfsTest, ExcludedFoldersAreNeverReadAhead) {
  REQUIRE_SCRATCH_BTRFS();
  testing_support::ScratchBtrfs fs;
  const std::string top = fs.root() + "tree/";
  std::mt19937 random(3);
  for (int f = 0; f < 12; ++f) {
    const std::string folder = top + (f % 2 ? "skip" : "keep") + std::to_string(f) + "/";
    MakeDirs(folder);
    for (int i = 0; i < 4; ++i) {
      const std::string path = folder + "f" + std::to_string(i) + ".txt";
      WriteFile(path, Text(100000, random));
      SetTimes(path, time(nullptr) - 10 * 86400, time(nullptr) - 20 * 86400);
    }
  }
  engine::SetTrialWorkerCount(2);
  CountingFiles files;
  EngineOnTree run(files, top, false);
  engine::ExcludeRules rules;
  std::string error;
  ASSERT_TRUE(rules.Add("skip*", error)) << error;
  run.engine().SetExcludeRules(rules);
  run.Start();
  run.Finish();
  int kept = 0;
  for (int f = 0; f < 12; ++f) {
    for (int i = 0; i < 4; ++i) {
      const std::string path = top + (f % 2 ? "skip" : "keep") + std::to_string(f) + "/f" + std::to_string(i) + ".txt";
      if (f % 2 == 0) {
        kept += files.Reads(path);
      } else {
        EXPECT_EQ(files.Reads(path), 0) << path;
      }
    }
  }
  EXPECT_EQ(kept, 24);
}

}  // namespace
