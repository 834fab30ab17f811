/*
 * Test doubles and a harness that run a real engine under test control. FakeClock hands out
 * settable times and turns every wait into a counted one-millisecond pause. FakeTree and
 * FakeTreeNode own the drives and folders that the engine walks in pre-order. RecordingDecider
 * logs each file and announced folder under a mutex it shares with the test thread. EngineHarness
 * wires these together with a queued dispatcher and a log file in a temporary folder; the test
 * thread must keep pumping the dispatcher for queued calls to run, and it reads progress back from
 * the log text.
 */
#include "engine_harness.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "engine/engine_factory.h"

namespace testing_support {

platform::FileTime FakeClock::SystemTimeAsFileTime() const {
  // The mutex guards both times, because tests set them while the engine thread reads them.
  std::lock_guard<std::mutex> lock(mutex_);
  return system_;
}

platform::LocalDateTime FakeClock::LocalNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return local_;
}

// The requested length and the wake predicate are ignored; each call only counts and pauses 1 ms,
// which is what PumpSleeps waits on.
void FakeClock::Sleep(uint32_t, const std::function<bool()>&) {
  sleeps_.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeClock::SetLocal(const platform::LocalDateTime& when) {
  std::lock_guard<std::mutex> lock(mutex_);
  local_ = when;
}

void FakeClock::SetSystemTime(platform::FileTime time) {
  std::lock_guard<std::mutex> lock(mutex_);
  system_ = time;
}

std::vector<const engine::CheckTreeNode*> FakeTreeNode::Children() const {
  std::vector<const CheckTreeNode*> children;
  for (const auto& child : children_) children.push_back(child.get());
  return children;
}

FakeTreeNode& FakeTreeNode::Add(int kind, int state, std::optional<std::string> data) {
  // A child sits one level below its parent. The returned reference stays valid as more children
  // are added, because each node lives in its own unique_ptr.
  children_.push_back(std::make_unique<FakeTreeNode>(level_ + 1, kind, state, std::move(data)));
  return *children_.back();
}

FakeTreeNode& FakeTree::AddDrive(int state, std::optional<std::string> data) {
  drives_.push_back(std::make_unique<FakeTreeNode>(0, engine::CheckTreeNode::kKindCompressibleDrive,
                                                   state, std::move(data)));
  return *drives_.back();
}

std::vector<const engine::CheckTreeNode*> FakeTree::NodesInTreeOrder() const {
  std::vector<const engine::CheckTreeNode*> order;
  // Pre-order, depth first: for drive A with child B and grandchild C, then drive D, the order is
  // A, B, C, D.
  std::function<void(const engine::CheckTreeNode*)> visit = [&](const engine::CheckTreeNode* node) {
    order.push_back(node);
    for (const engine::CheckTreeNode* child : node->Children()) visit(child);
  };
  for (const auto& drive : drives_) visit(drive.get());
  return order;
}

engine::FileDecider::Outcome RecordingDecider::Decide(engine::DScan& scan, const std::string& path,
                                                      const platform::DirEntry&) {
  // The hook is copied under the lock and run after the lock is released, so a hook may call Paths
  // or Count without deadlocking.
  std::function<void(engine::DScan&, const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(path);
    hook = hook_;
  }
  // Each file adds one to the count and one byte to the size, so both totals equal the number of
  // files decided.
  scan.AllFilesCount.fetch_add(1);
  scan.AllFilesSize.fetch_add(1);
  if (hook) hook(scan, path);
  return Outcome::kExamined;
}

void RecordingDecider::FolderAhead(engine::DScan&, const std::string& folder, const std::string& next_folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_ahead_.emplace_back(folder, next_folder);
}

std::vector<std::pair<std::string, std::string>> RecordingDecider::FoldersAhead() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_ahead_;
}

std::vector<std::string> RecordingDecider::Paths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_;
}

std::vector<std::string> RecordingDecider::SortedPaths() const {
  std::vector<std::string> paths = Paths();
  std::sort(paths.begin(), paths.end());
  return paths;
}

size_t RecordingDecider::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_.size();
}

void RecordingDecider::SetHook(std::function<void(engine::DScan&, const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

EngineHarness::EngineHarness(bool with_tree)
    : log_(engine::ActivityLog::Open(dir_.path() + engine::kLogFileName, true, clock_)),
      engine_(engine::MakeEngine(clock_, dispatcher_, decider_, with_tree ? &tree_ : nullptr)) {}

// The engine is destroyed first, before the log, tree, decider, dispatcher and clock it was given.
EngineHarness::~EngineHarness() { engine_.reset(); }

void EngineHarness::Start(const platform::SpecialFolders& folders) { engine_->Start(folders, log_.get()); }

bool EngineHarness::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A zero timeout returns false without pumping; otherwise `done` is checked after every pump,
  // with a pause of about 200 microseconds between polls.
  while (std::chrono::steady_clock::now() < deadline) {
    dispatcher_.Pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void EngineHarness::WaitForEnd() {
  engine_->WaitFor([this] { dispatcher_.Pump(); });
}

bool EngineHarness::PumpUntilLogged(const std::string& event) {
  return PumpUntil([&] {
    // The whole log is reread on each poll and only its last event is compared, so an event that
    // another has already followed is not matched.
    const auto events = Events();
    return !events.empty() && events.back() == event;
  });
}

bool EngineHarness::PumpSleeps(int64_t count) {
  // The target counts from the sleeps already made: with 5 so far and count 3, it waits until 8.
  const int64_t target = clock_.Sleeps() + count;
  return PumpUntil([&] { return clock_.Sleeps() >= target; });
}

std::vector<std::string> EngineHarness::Events() const { return ReadLogEvents(LogPath()); }

std::vector<std::string> RelativeTo(const std::string& root, std::vector<std::string> paths) {
  // Only the length of root is cut off; its text is not compared, and each path must be at least
  // that long.
  for (auto& path : paths) path = path.substr(root.size());
  return paths;
}

std::vector<std::string> ReadLogEvents(const std::string& log_path) {
  std::vector<std::string> events;
  std::istringstream in(ReadFile(log_path));
  std::string line;
  while (std::getline(in, line)) {
    // CRLF line ends lose their carriage return, and blank lines and "***" lines are not events.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line == "***") continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    std::string event;
    // The first field, the stamp, is dropped and the rest are joined with '|': the tab-separated
    // fields stamp, A, B, C give A|B|C.
    for (size_t i = 1; i < fields.size(); ++i) event += (i > 1 ? "|" : "") + fields[i];
    events.push_back(event);
  }
  return events;
}

}  // namespace testing_support
