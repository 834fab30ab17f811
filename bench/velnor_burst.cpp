// A drive monitor (the watcher's core with its real fanotify notifier, as the velnor program runs
// it) records a burst of file operations that a child process makes on a mounted btrfs, while a
// save holds the monitor's table for a while in the middle of the burst. Prints the changes the
// monitor handled per second and the process's CPU time per change, against the child's own
// operations per second and CPU time per operation in the same run, and the queue overflows.
//   bench_velnor_burst MOUNT/ [OPERATIONS [HOLD_MILLISECONDS]]     (as root)
//   bench_velnor_burst --burst FOLDER/ OPERATIONS                   (the child)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "watcher/f_watcher.h"
#include "watcher/monitor_save.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kFilesPerFolder = 500;
// Create, write, read, rename and delete: five operations per file.
constexpr long kOperationsPerFile = 5;

double SecondsSince(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

int Burst(const std::string& folder, long operations) {
  const long files = operations / kOperationsPerFile;
  for (long folder_number = 0; folder_number * kFilesPerFolder < files; ++folder_number) {
    std::filesystem::create_directories(folder + "d" + std::to_string(folder_number));
  }
  const auto start = Steady::now();
  const double cpu_start = CpuSeconds();
  const std::string content(1000, 'x');
  std::string read_back(content.size(), '\0');
  for (long file = 0; file < files; ++file) {
    const std::string path = folder + "d" + std::to_string(file / kFilesPerFolder) + "/file" + std::to_string(file);
    { std::ofstream create(path, std::ios::binary); }
    {
      std::ofstream write(path, std::ios::binary | std::ios::app);
      write.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    {
      std::ifstream read(path, std::ios::binary);
      read.read(read_back.data(), static_cast<std::streamsize>(read_back.size()));
    }
    std::filesystem::rename(path, path + ".old");
    std::filesystem::remove(path + ".old");
  }
  const double seconds = SecondsSince(start);
  const double cpu = CpuSeconds() - cpu_start;
  const double done = static_cast<double>(files * kOperationsPerFile);
  std::printf("burst: %.0f operations in %.2f s: %.0f operations/s, CPU %.2f us per operation\n", done, seconds,
              done / seconds, cpu * 1e6 / done);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--burst") return Burst(argv[2], std::atol(argv[3]));
  if (argc < 2 || argc > 4 || std::string(argv[1]).empty() || std::string(argv[1]).back() != '/') {
    std::fprintf(stderr, "usage: bench_velnor_burst MOUNT/ [OPERATIONS [HOLD_MILLISECONDS]]\n");
    return 2;
  }
  const std::string root = argv[1];
  const long operations = argc > 2 ? std::atol(argv[2]) : 200000;
  const int hold_milliseconds = argc > 3 ? std::atoi(argv[3]) : 2000;
  const std::string state = root + "velnor-state/";
  const std::string folder = root + "burst/";
  std::filesystem::create_directories(state);
  std::filesystem::create_directories(folder);

  platform::SystemClock clock;
  watcher::FWatcher monitor(clock);
  monitor.RootPath = root;
  monitor.Resume();
  while (!monitor.WatchAttempted()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::printf("%s\n", monitor.WatchStatement().c_str());
  std::fflush(stdout);
  if (monitor.WatchMode() != platform::ChangeNotifier::Mode::kWholeFileSystem) {
    std::fprintf(stderr, "needs fanotify over the whole file system: run as root on a btrfs top-level mount\n");
    return 1;
  }

  const double cpu_start = CpuSeconds();
  const auto start = Steady::now();
  const std::string command = std::string("'") + argv[0] + "' --burst '" + folder + "' " + std::to_string(operations);
  int burst_status = -1;
  std::thread burst([&] { burst_status = std::system(command.c_str()); });

  // The save comes while the burst runs and keeps the table `hold_milliseconds` before writing,
  // as a slow disk would: meanwhile every change waits in the kernel's queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const uint64_t seen_before_save = monitor.ChangesSeen();
  double held_seconds = 0;
  Steady::time_point hold_start;
  const auto result = watcher::SaveMonitor(
      monitor, watcher::UseDataFilesIn(state), [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); },
      [&](int32_t) {
        hold_start = Steady::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(hold_milliseconds));
      });
  if (result) held_seconds = SecondsSince(hold_start);
  const uint64_t seen_after_save = monitor.ChangesSeen();
  burst.join();
  const double burst_seconds = SecondsSince(start);

  // Done once no change has come for a second.
  uint64_t seen = monitor.ChangesSeen();
  auto last_change = Steady::now();
  double cpu_at_last = CpuSeconds();
  while (SecondsSince(last_change) < 1.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (monitor.ChangesSeen() != seen) {
      seen = monitor.ChangesSeen();
      last_change = Steady::now();
      cpu_at_last = CpuSeconds();
    }
  }
  const double seconds = std::chrono::duration<double>(last_change - start).count();
  const double cpu = cpu_at_last - cpu_start;
  const uint64_t overflows = monitor.Overflows();
  monitor.TerminateAndWait();

  std::printf("save: %s, table held %.2f s; %llu changes handled before it, %llu right after it\n",
              !result ? "table not reached" : *result == watcher::SaveResult::kSaved ? "saved" : "failed",
              held_seconds, static_cast<unsigned long long>(seen_before_save),
              static_cast<unsigned long long>(seen_after_save));
  const double changes_per_second = static_cast<double>(seen) / seconds;
  std::printf("monitor: %llu changes in %.2f s (burst %.2f s): %.0f changes/s, %.2f x the burst's operations/s; "
              "CPU %.2f us per change (watcher process, save included); %llu queue overflows\n",
              static_cast<unsigned long long>(seen), seconds, burst_seconds, changes_per_second,
              changes_per_second / (static_cast<double>(operations) / burst_seconds), cpu * 1e6 / static_cast<double>(seen),
              static_cast<unsigned long long>(overflows));
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(state);
  return burst_status == 0 && overflows == 0 ? 0 : 1;
}
