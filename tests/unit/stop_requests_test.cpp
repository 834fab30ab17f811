/*
 * Tests StopRequests by raising SIGINT and SIGTERM in the test process itself. The first signal is
 * recorded as a stop kind, leaves the descriptor readable for as long as nobody drains it, and
 * maps to exit code 130 or 143. A second signal ends the process at once with its own code.
 * Threads started through platform::Thread run with both signals blocked, while the thread that
 * created them keeps its mask.
 */
#include "platform/stop_requests.h"

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/thread.h"

namespace {

bool Readable(int descriptor) {
  struct pollfd wait {descriptor, POLLIN, 0};
  // A timeout of 0 makes poll return at once. This checks readability without waiting.
  return poll(&wait, 1, 0) == 1;
}

// Reports whether its own thread could be handed the stop signals.
class MaskProbe final : public platform::Thread {
 public:
  ~MaskProbe() override { TerminateAndWait(); }
  std::atomic<int> blocked{-1};

 protected:
  void Execute() override {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    // 1 only when both signals are blocked in this thread. 0 otherwise. The initial -1 shows the
    // body never ran.
    blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 ? 1 : 0;
  }
};

TEST(StopRequestsTest, TheFirstRequestIsRecordedAndWakesTheDescriptor) {
  struct Case {
    int signal;
    platform::StopKind kind;
    int exit_code;
  } cases[] = {{SIGINT, platform::StopKind::kInterrupt, 130}, {SIGTERM, platform::StopKind::kTerminate, 143}};
  for (const Case& c : cases) {
    platform::StopRequests requests;
    EXPECT_EQ(requests.Received(), platform::StopKind::kNone);
    EXPECT_FALSE(Readable(requests.Descriptor()));
    ASSERT_EQ(raise(c.signal), 0);
    EXPECT_EQ(requests.Received(), c.kind);
    EXPECT_TRUE(Readable(requests.Descriptor()));
    EXPECT_TRUE(Readable(requests.Descriptor())) << "stays readable: nobody drains it";
    EXPECT_EQ(platform::StopRequests::ExitCode(requests.Received()), c.exit_code);
  }
}

TEST(StopRequestsTest, ASecondRequestEndsTheProcessAtOnceWithItsCode) {
  // EXPECT_EXIT runs the body in a child process. The _Exit(0) is reached only if the second raise
  // did not end it, and then the expected code 143 is not met.
  EXPECT_EXIT(
      {
        const platform::StopRequests requests;
        raise(SIGINT);
        raise(SIGTERM);
        std::_Exit(0);
      },
      testing::ExitedWithCode(143), "");
}

TEST(StopRequestsTest, WorkerThreadsNeverTakeThem) {
  MaskProbe probe;
  probe.Resume();
  // WaitFor returns once Execute has finished, so blocked is set before it is read.
  probe.WaitFor();
  EXPECT_EQ(probe.blocked, 1);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGINT), 0) << "the thread that made it keeps its own mask";
}

}  // namespace
