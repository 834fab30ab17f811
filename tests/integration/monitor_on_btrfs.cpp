/*
 * Test helpers that run one real FWatcher on a root under a fake clock and read back its table.
 * Start replaces any earlier monitor and waits until it has tried to set up its watch; At sets the
 * fake clock, and Child runs a shell command, then waits until the monitor's Activity flag stays
 * quiet. WithTable takes the monitor's Busy lock, poking the drive so a monitor blocked in its
 * wait lets go, and Table copies the used entries under that lock. Start must come before Child,
 * WithTable and Table, which all dereference monitor_.
 */
#include "monitor_on_btrfs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/file_time.h"
#include "platform/local_time.h"
#include "shared/ascii_case.h"
#include "shared/watcher_time.h"
#include "shell_command.h"

namespace testing_support {

namespace {

// Quiet this long after the last use seen, the monitor has handled everything a command caused:
// it sleeps 100 ms between batches.
constexpr auto kQuiet = std::chrono::milliseconds(400);

}  // namespace

// Polls every millisecond; the final check after the deadline lets a condition that turns true at
// the last moment still count.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// The lookup lowers ASCII first, matching the lowered spellings kept in paths, and scans linearly;
// absent paths give nullptr.
const watcher::UseEntry* TableCopy::Of(const std::string& path) const {
  const std::string lowered = shared::AsciiLower(path);
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i] == lowered) return &entries[i];
  }
  return nullptr;
}

watcher::FWatcher& MonitorOnBtrfs::Start(const std::string& root) {
  // The old monitor's thread is stopped and joined before its object is replaced.
  Stop();
  monitor_ = std::make_unique<watcher::FWatcher>(clock_);
  monitor_->RootPath = root;
  monitor_->SetPriority(platform::ThreadPriority::tpNormal);
  monitor_->Resume();
  // Only an EXPECT, so a monitor that never tries to watch is still returned and the test goes on.
  EXPECT_TRUE(WaitUntil([&] { return monitor_->WatchAttempted(); }));
  return *monitor_;
}

void MonitorOnBtrfs::Stop() {
  if (!monitor_) return;
  monitor_->Terminate();
  monitor_->WaitFor();
  monitor_.reset();
}

int64_t MonitorOnBtrfs::At(int64_t seconds) {
  // Seconds count from kBaseSeconds; the result is the watcher time the monitor will read for that
  // instant.
  clock_.SetSystemTime(platform::FileTimeFromUnix(kBaseSeconds + seconds, 0));
  return shared::WatcherTimeNow(clock_);
}

// Derived from the local date and time without touching the clock, so tests can compare against
// earlier instants.
int64_t MonitorOnBtrfs::WatcherTime(int64_t seconds) const {
  return shared::WatcherTimeFromLocal(platform::LocalDateTimeAt(kBaseSeconds + seconds));
}

void MonitorOnBtrfs::Child(const std::string& root, const std::string& command, bool expect_activity) {
  // Cleared first so activity from an earlier command is not taken for this one.
  monitor_->Activity = false;
  ASSERT_EQ(Shell("cd '" + root + "' && " + command), 0) << command;
  if (expect_activity) {
    ASSERT_TRUE(WaitUntil([&] { return monitor_->Activity.load(); })) << "no use seen after: " << command;
  }
  // Repeats until a whole kQuiet passes with no Activity, so every batch the command caused is
  // handled before the table is read.
  do {
    monitor_->Activity = false;
    std::this_thread::sleep_for(kQuiet);
  } while (monitor_->Activity);
}

void MonitorOnBtrfs::Poke(const std::string& root) {
  // A change on the watched drive wakes a monitor blocked in its wait, so that it gives Busy up.
  std::ofstream(root + ".poke", std::ios::app) << 'x';
}

void MonitorOnBtrfs::WithTable(const std::string& root, const std::function<void(watcher::FWatcher&)>& with_table) {
  bool held = false;
  // At most 50 tries of 200 ms each, about ten seconds in all.
  for (int attempt = 0; attempt < 50 && !held; ++attempt) {
    Poke(root);
    held = WaitUntil([&] { return monitor_->TryTakeBusy(); }, std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(held) << "the monitor never let its table go";
  with_table(*monitor_);
  // Reached even when an ASSERT fails inside with_table, since that only returns from the
  // callback, so Busy is always given back.
  monitor_->ReleaseBusy();
}

TableCopy MonitorOnBtrfs::Table(const std::string& root) {
  TableCopy copy;
  WithTable(root, [&](watcher::FWatcher& monitor) {
    const watcher::UseTable& table = monitor.Table();
    // Only the first EntryCount slots are copied, leaving out any unused ones past them.
    copy.paths.assign(table.Paths().begin(), table.Paths().begin() + table.EntryCount());
    copy.entries.assign(table.Entries().begin(), table.Entries().begin() + table.EntryCount());
  });
  return copy;
}

}  // namespace testing_support
