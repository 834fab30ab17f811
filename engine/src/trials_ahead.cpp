#include "engine/trials_ahead.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace engine {

namespace {

std::atomic<unsigned> trial_workers{0};

// How far the workers may run ahead of the engine: looking at files is cheap, reading them is
// not, and a paused or cancelled walk must not leave the disk busy for long. The reads are bounded
// in bytes, not files: while one worker tries a large file the others go on through small ones
// instead of waiting for the engine to pass it.
constexpr size_t kJobsAhead = 256;
// The files of a folder listed as jobs at the most: a job takes a few hundred bytes, and a folder
// may hold millions of files. The engine tries those past them itself.
constexpr size_t kMostJobsOfAFolder = 4096;
constexpr int64_t kBytesAhead = 8 * static_cast<int64_t>(TrialCompressor::kTrialBytes);
// Nobody tells the workers when a pause ends: a halted worker looks again after this long, well
// within the second the engine itself takes to notice.
constexpr auto kHaltedLook = std::chrono::milliseconds(250);

unsigned WorkerCount() {
  const unsigned wanted = trial_workers.load(std::memory_order_relaxed);
  if (wanted != 0) return wanted;
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void SetTrialWorkerCount(unsigned count) { trial_workers.store(count, std::memory_order_relaxed); }

struct TrialsAhead::Folder {
  // Open while any worker looks at its entries: they are read relative to it.
  platform::DirectoryReader reader;
  Wanted wanted;
  Halted halted;
  std::shared_ptr<const TrialTable> table;
};

struct TrialsAhead::Job {
  enum class State { kQueued, kTaken, kDone };
  std::string path;
  platform::DirEntry entry;
  std::shared_ptr<Folder> folder;
  State state = State::kQueued;
  int64_t reads = 0;    // the bytes a worker reads or has read of the file's data
  bool usable = false;  // made on one unchanged state of the file, named by key
  bool ok = false;
  TrialKey key;
  TrialResult result;
};

class TrialsAhead::Worker final : public platform::Thread {
 public:
  explicit Worker(TrialsAhead& owner) : owner_(owner) {}
  ~Worker() override { TerminateAndWait(); }

 protected:
  void Execute() override { owner_.Work(compressor_); }

 private:
  TrialsAhead& owner_;
  TrialCompressor compressor_;
};

TrialsAhead::TrialsAhead(platform::FileSystem& files, std::unique_ptr<TrialCache> cache)
    : files_(files), cache_(std::move(cache)) {}

TrialsAhead::~TrialsAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  workers_.clear();
}

void TrialsAhead::StartWorkers(platform::ThreadPriority priority) {
  if (workers_.empty()) {
    const unsigned count = WorkerCount();
    for (unsigned i = 0; i < count; ++i) {
      workers_.push_back(std::make_unique<Worker>(*this));
      workers_.back()->SetPriority(priority);
      workers_.back()->Resume();
    }
    return;
  }
  for (const auto& worker : workers_) {
    if (worker->Priority() != priority) worker->SetPriority(priority);
  }
}

TrialsAhead::Job& TrialsAhead::JobNumber(uint64_t number) { return jobs_[number - first_job_]; }

uint64_t TrialsAhead::EndOfJobs() const { return first_job_ + jobs_.size(); }

bool TrialsAhead::ListFolder(const std::string& folder, Wanted wanted, Halted halted, std::vector<Job>& jobs) {
  auto listed = std::make_shared<Folder>();
  if (!listed->reader.Open(folder)) return false;
  listed->wanted = std::move(wanted);
  listed->halted = std::move(halted);
  listed->table = cache_ ? cache_->Table() : std::make_shared<const TrialTable>();
  platform::DirEntry entry;
  for (size_t count = 0; count < kMostJobsOfAFolder && listed->reader.Next(entry);) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (entry.attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_OFFLINE)) continue;
    Job job;
    job.path = folder + entry.name;
    job.entry = entry;
    job.folder = listed;
    jobs.push_back(std::move(job));
    ++count;
  }
  return true;
}

void TrialsAhead::BeginFolder(const std::string& folder, const std::string& next_folder,
                              platform::ThreadPriority priority, Wanted wanted, Halted halted) {
  const bool answered_whole = cache_answers_ > 0 && cache_misses_ == 0;
  cache_answers_ = 0;
  cache_misses_ = 0;
  bool prepared = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    prepared = !ahead_folder_.empty() && ahead_folder_ == folder && first_job_ == ahead_first_;
    ahead_folder_.clear();
  }
  std::vector<Job> listed;
  if (!prepared) {
    DropAll();
    if (answered_whole || !ListFolder(folder, wanted, halted, listed)) return;
  }
  // Listed before the lock is taken: the workers go on meanwhile. After a folder the cache
  // answered whole the workers look no further than the files they have already looked at.
  const size_t this_folders = listed.size();
  const bool next_listed =
      !answered_whole && !next_folder.empty() && ListFolder(next_folder, std::move(wanted), std::move(halted), listed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_listed) {
      ahead_folder_ = next_folder;
      ahead_first_ = EndOfJobs() + this_folders;
    }
    for (Job& job : listed) jobs_.push_back(std::move(job));
    if (jobs_.empty()) return;
  }
  StartWorkers(priority);
  work_.notify_all();
}

void TrialsAhead::DropJobsBefore(uint64_t number) {
  for (; first_job_ < number && !jobs_.empty(); ++first_job_) {
    if (first_job_ >= cursor_) bytes_ahead_ -= jobs_.front().reads;
    jobs_.pop_front();
  }
  first_job_ = std::max(first_job_, number);
  cursor_ = std::max(cursor_, first_job_);
  next_ = std::max(next_, cursor_);
}

void TrialsAhead::LeaveFolder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    DropJobsBefore(ahead_folder_.empty() ? EndOfJobs() : ahead_first_);
    if (ahead_folder_.empty()) bytes_ahead_ = 0;
  }
  // Workers waiting for room to read learn that their file is no longer wanted.
  work_.notify_all();
}

void TrialsAhead::DropAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ahead_folder_.clear();
    DropJobsBefore(EndOfJobs());
    bytes_ahead_ = 0;
  }
  work_.notify_all();
}

void TrialsAhead::Work(TrialCompressor& compressor) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    next_ = std::max(next_, cursor_);
    if (next_ < EndOfJobs() && next_ < cursor_ + kJobsAhead) {
      RunJob(lock, next_++, compressor);
    } else {
      work_.wait(lock);
    }
  }
}

void TrialsAhead::RunJob(std::unique_lock<std::mutex>& lock, uint64_t number, TrialCompressor& compressor) {
  Job& taken = JobNumber(number);
  taken.state = Job::State::kTaken;
  const std::string path = taken.path;
  const platform::DirEntry entry = taken.entry;
  const std::shared_ptr<Folder> folder = taken.folder;
  lock.unlock();

  bool usable = false;
  bool ok = false;
  TrialKey key;
  TrialResult result;
  platform::AttributeRecord before;
  if (files_.ReadEntryAttributes(path, entry, before) && folder->wanted(path, before)) {
    key = TrialKey::Of(before);
    if (folder->table->Find(key) == nullptr) {
      const int64_t bytes = std::clamp<int64_t>(before.Size(), 1, TrialCompressor::kTrialBytes);
      lock.lock();
      // Passed also when its folder was left or the walk ended: the job is then gone.
      const auto passed = [&] { return stop_ || number < cursor_; };
      // One read is always let through, however large.
      const auto room = [&] { return bytes_ahead_ == 0 || bytes_ahead_ + bytes <= kBytesAhead; };
      while (!passed()) {
        if (folder->halted()) {
          work_.wait_for(lock, kHaltedLook);
        } else if (!room()) {
          work_.wait(lock);
        } else {
          break;
        }
      }
      const bool read = !passed();
      if (read) {
        JobNumber(number).reads = bytes;
        bytes_ahead_ += bytes;
      }
      lock.unlock();
      if (read) {
        ok = compressor.Try(files_, path, result);
        // A file written while it was read has a new key: the engine then tries it itself.
        platform::AttributeRecord after;
        usable = files_.ReadEntryAttributes(path, entry, after) && TrialKey::Of(after) == key;
      }
    }
  }

  lock.lock();
  if (number >= first_job_) {
    Job& job = JobNumber(number);
    job.state = Job::State::kDone;
    job.usable = usable;
    job.ok = ok;
    job.key = key;
    job.result = result;
  }
  done_.notify_all();
}

uint64_t TrialsAhead::PassTo(const std::string& path) {
  // The engine's file lies in the folder under way: the next one's jobs are not searched.
  const uint64_t end = ahead_folder_.empty() || ahead_first_ < cursor_ ? EndOfJobs() : ahead_first_;
  uint64_t found = cursor_;
  while (found < end && JobNumber(found).path != path) ++found;
  if (found == end) return EndOfJobs();
  for (uint64_t i = cursor_; i <= found; ++i) bytes_ahead_ -= JobNumber(i).reads;
  cursor_ = found + 1;
  work_.notify_all();
  return found;
}

bool TrialsAhead::TakeAhead(const std::string& path, const TrialKey& key, TrialResult& result, bool& ok) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t found = PassTo(path);
  if (found == EndOfJobs()) return false;
  // Only this thread removes jobs, so the reference outlives the wait.
  Job& job = JobNumber(found);
  // Not taken yet: no worker will take it now, and the engine tries it sooner than it could wait.
  if (job.state == Job::State::kQueued) return false;
  done_.wait(lock, [&] { return job.state == Job::State::kDone; });
  if (!job.usable || !(job.key == key)) return false;
  ok = job.ok;
  result = job.result;
  return true;
}

bool TrialsAhead::Trial(const std::string& path, const platform::AttributeRecord& record, TrialResult& result) {
  const TrialKey key = TrialKey::Of(record);
  if (cache_) {
    if (const TrialResult* known = cache_->Table()->Find(key)) {
      ++cache_answers_;
      result = *known;
      cache_->Note(key, result);
      // The workers move on as if it had been tried here.
      std::lock_guard<std::mutex> lock(mutex_);
      PassTo(path);
      return true;
    }
  }
  ++cache_misses_;
  bool ok = false;
  if (!TakeAhead(path, key, result, ok)) ok = own_.Try(files_, path, result);
  if (ok && cache_) cache_->Note(key, result);
  return ok;
}

void TrialsAhead::EndPass() {
  DropAll();
  if (cache_) cache_->Save();
}

}  // namespace engine
