#include "platform/clock.h"

#include <algorithm>
#include <chrono>

#include "platform/local_time.h"

namespace platform {

namespace {

// The system clock counts from 1970-01-01 UTC (guaranteed since C++20).
std::chrono::nanoseconds SinceUnixEpoch() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
}

}  // namespace

FileTime SystemClock::SystemTimeAsFileTime() const {
  const auto since = SinceUnixEpoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  return FileTimeFromUnix(seconds.count(), static_cast<uint32_t>((since - seconds).count()));
}

LocalDateTime SystemClock::LocalNow() const {
  return LocalDateTimeAt(std::chrono::floor<std::chrono::seconds>(SinceUnixEpoch()).count());
}

void SystemClock::Sleep(uint32_t milliseconds, const std::function<bool()>& wake) {
  constexpr auto kSlice = std::chrono::milliseconds(25);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> lock(mutex_);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    // Taken before the check, so a nudge given after it ends the wait below.
    const uint64_t seen = nudges_;
    if (wake) {
      // Checked unlocked: the predicate may take locks of its own.
      lock.unlock();
      const bool woken = wake();
      lock.lock();
      if (woken) return;
    }
    nudged_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kSlice, end - now),
                     [&] { return nudges_ != seen; });
  }
}

void SystemClock::WakeSleepers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++nudges_;
  }
  nudged_.notify_all();
}

}  // namespace platform
