#include "platform/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(QueuedDispatcherTest, RunsOnThePumpingThreadAndBlocksTheCaller) {
  platform::QueuedDispatcher dispatcher;
  const std::thread::id main_id = std::this_thread::get_id();
  std::thread::id ran_on;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    dispatcher.RunSync([&] { ran_on = std::this_thread::get_id(); });
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(returned);  // nobody pumped yet
  while (!returned) {
    dispatcher.Pump();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(ran_on, main_id);
}

TEST(QueuedDispatcherTest, PumpWithNothingWaitingReturns) {
  platform::QueuedDispatcher dispatcher;
  dispatcher.Pump();
}

// A loop waiting in PumpFor serves a call, or looks at a Wake, as it comes: the waits below are
// long enough that only a missed signal could run them out.
TEST(QueuedDispatcherTest, PumpForEndsItsWaitForACallOrAWake) {
  constexpr auto kLong = std::chrono::seconds(120);
  platform::QueuedDispatcher dispatcher;
  const auto start = std::chrono::steady_clock::now();
  bool ran = false;
  std::thread worker([&] { dispatcher.RunSync([&] { ran = true; }); });
  while (!ran) dispatcher.PumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(kLong));
  worker.join();
  dispatcher.Wake();  // given before the wait: kept for it
  dispatcher.PumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(kLong));
  std::thread waker([&] { dispatcher.Wake(); });
  dispatcher.PumpFor(std::chrono::duration_cast<std::chrono::milliseconds>(kLong));
  waker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLong);
}

}  // namespace
