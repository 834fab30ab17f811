#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/trial_cache.h"
#include "engine/trial_compression.h"
#include "platform/directory_reader.h"
#include "platform/file_system.h"
#include "platform/thread.h"

namespace engine {

// Worker threads for the trials from here on: 0 means one per core. For tests and benchmarks that
// compare worker counts; the programs keep the default.
void SetTrialWorkerCount(unsigned count);

// The trials of the files ahead in the walk, made by one worker per core (each with its own
// buffer and stream) while the engine decides on the files before them. The engine takes the
// results in walk order, and only one made on the file in the very state the engine measured;
// anything else it tries itself at that moment. So every decision is the one a single thread
// makes, and a result kept in the cache stands only for the bytes it was made on.
class TrialsAhead {
 public:
  // Whether the engine will likely want the trial of the file; called on the worker threads.
  using Wanted = std::function<bool(const std::string& path, const platform::AttributeRecord& record)>;
  // Whether the walk stands still or is ending (paused, cancelled, terminated): the workers then
  // start no read. Called on the worker threads.
  using Halted = std::function<bool()>;

  // `cache` may be null: every trial is made anew.
  TrialsAhead(platform::FileSystem& files, std::unique_ptr<TrialCache> cache);
  ~TrialsAhead();
  TrialsAhead(const TrialsAhead&) = delete;
  TrialsAhead& operator=(const TrialsAhead&) = delete;

  // Engine thread. Sets the workers, at `priority`, on the files of `folder` that `wanted` picks,
  // reading none while `halted` says so; once they are through, on those of `next_folder` (empty:
  // none), the folder the walk will likely enter after this one. Results made for this folder
  // when it was the next one are kept.
  void BeginFolder(const std::string& folder, const std::string& next_folder, platform::ThreadPriority priority,
                   Wanted wanted, Halted halted);
  // The walk left the folder: its results not taken are dropped, those of the next one kept.
  void LeaveFolder();
  // Every result not taken is dropped, the next folder's too; the workers stop after the trial
  // each has in hand. For a walk that goes on without trials.
  void DropAll();
  // The trial of the file at `path` in the state `record` describes; false when the file cannot be
  // read or yields nothing.
  bool Trial(const std::string& path, const platform::AttributeRecord& record, TrialResult& result);
  // Keeps the results met for the next run.
  void EndPass();

 private:
  class Worker;
  struct Folder;
  struct Job;

  void Work(TrialCompressor& compressor);
  void RunJob(std::unique_lock<std::mutex>& lock, uint64_t number, TrialCompressor& compressor);
  Job& JobNumber(uint64_t number);
  uint64_t EndOfJobs() const;
  // Adds a job for each file of `folder` to `jobs`; false when it cannot be listed.
  bool ListFolder(const std::string& folder, Wanted wanted, Halted halted, std::vector<Job>& jobs);
  // Drops the jobs before `number` and moves the engine's place to it, under the lock.
  void DropJobsBefore(uint64_t number);
  // Moves the engine's place past the file's job, under the lock; the job's number, or the end
  // of the jobs when the file has none.
  uint64_t PassTo(const std::string& path);
  bool TakeAhead(const std::string& path, const TrialKey& key, TrialResult& result, bool& ok);
  void StartWorkers(platform::ThreadPriority priority);

  platform::FileSystem& files_;
  std::unique_ptr<TrialCache> cache_;
  TrialCompressor own_;
  // Trials of the folder under way the cache answered, and those it did not; engine thread only.
  // A folder the cache answered whole suggests the next is unchanged too: it gets no workers,
  // whose looking at every file would only cost the walk time.
  size_t cache_answers_ = 0;
  size_t cache_misses_ = 0;

  std::mutex mutex_;
  std::condition_variable work_;  // a job or room to read came, or the end
  std::condition_variable done_;  // a job finished
  bool stop_ = false;
  // The files of the folder under way, then those of the next one, in listing order. A job keeps
  // its number while it lives, so a worker's late result for a dropped one is known and dropped.
  std::deque<Job> jobs_;
  uint64_t first_job_ = 0;  // the number of jobs_.front()
  uint64_t next_ = 0;       // the first job no worker has taken
  uint64_t cursor_ = 0;     // the first job the engine has not passed
  std::string ahead_folder_;  // the next folder whose jobs follow, or empty
  uint64_t ahead_first_ = 0;  // the number of its first job
  // Bytes of the jobs at or past the cursor whose data a worker reads or has read.
  int64_t bytes_ahead_ = 0;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace engine
