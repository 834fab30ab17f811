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
constexpr int64_t kBytesAhead = 8 * static_cast<int64_t>(TrialCompressor::kTrialBytes);
// Nobody tells the workers when a pause ends: a halted worker looks again after this long.
constexpr auto kHaltedLook = std::chrono::milliseconds(50);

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

void TrialsAhead::BeginFolder(const std::string& folder, platform::ThreadPriority priority, Wanted wanted,
                              Halted halted) {
  EndFolder();
  const bool answered_whole = cache_answers_ > 0 && cache_misses_ == 0;
  cache_answers_ = 0;
  cache_misses_ = 0;
  if (answered_whole) return;
  auto listed = std::make_shared<Folder>();
  if (!listed->reader.Open(folder)) return;
  listed->wanted = std::move(wanted);
  listed->halted = std::move(halted);
  listed->table = cache_ ? cache_->Table() : std::make_shared<const TrialTable>();
  std::vector<Job> jobs;
  platform::DirEntry entry;
  while (listed->reader.Next(entry)) {
    if (entry.name.empty() || entry.name[0] == '.') continue;
    if (entry.attributes & (platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_OFFLINE)) continue;
    Job job;
    job.path = folder + entry.name;
    job.entry = entry;
    jobs.push_back(std::move(job));
  }
  if (jobs.empty()) return;
  StartWorkers(priority);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folder_ = std::move(listed);
    jobs_ = std::move(jobs);
  }
  work_.notify_all();
}

void TrialsAhead::EndFolder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    folder_.reset();
    jobs_.clear();
    next_ = 0;
    cursor_ = 0;
    bytes_ahead_ = 0;
  }
  // Workers waiting for room to read learn that their file is no longer wanted.
  work_.notify_all();
}

void TrialsAhead::Work(TrialCompressor& compressor) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    next_ = std::max(next_, cursor_);
    if (next_ < jobs_.size() && next_ < cursor_ + kJobsAhead) {
      RunJob(lock, next_++, compressor);
    } else {
      work_.wait(lock);
    }
  }
}

void TrialsAhead::RunJob(std::unique_lock<std::mutex>& lock, size_t index, TrialCompressor& compressor) {
  const uint64_t generation = generation_;
  const std::shared_ptr<Folder> folder = folder_;
  jobs_[index].state = Job::State::kTaken;
  const std::string path = jobs_[index].path;
  const platform::DirEntry entry = jobs_[index].entry;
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
      const auto passed = [&] { return stop_ || generation != generation_ || index < cursor_; };
      // One read is always let through, however large.
      const auto room = [&] { return bytes_ahead_ == 0 || bytes_ahead_ + bytes <= kBytesAhead; };
      while (!passed() && (folder->halted() || !room())) {
        if (folder->halted()) {
          work_.wait_for(lock, kHaltedLook);
        } else {
          work_.wait(lock);
        }
      }
      const bool read = !passed();
      if (read) {
        jobs_[index].reads = bytes;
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
  if (generation == generation_) {
    Job& job = jobs_[index];
    job.state = Job::State::kDone;
    job.usable = usable;
    job.ok = ok;
    job.key = key;
    job.result = result;
  }
  done_.notify_all();
}

size_t TrialsAhead::PassTo(const std::string& path) {
  size_t found = cursor_;
  while (found < jobs_.size() && jobs_[found].path != path) ++found;
  if (found == jobs_.size()) return found;
  for (size_t i = cursor_; i <= found; ++i) bytes_ahead_ -= jobs_[i].reads;
  cursor_ = found + 1;
  work_.notify_all();
  return found;
}

bool TrialsAhead::TakeAhead(const std::string& path, const TrialKey& key, TrialResult& result, bool& ok) {
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t found = PassTo(path);
  if (found == jobs_.size()) return false;
  Job& job = jobs_[found];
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
  EndFolder();
  if (cache_) cache_->Save();
}

}  // namespace engine
