/*
 * Tests platform::Thread through a probe whose body records its thread id and loops until
 * Terminated. A thread is made suspended, runs its body once Resume is called, and ends on
 * TerminateAndWait. SetPriority sets the thread's own nice value: 5 for tpLower and 19 for
 * tpLowest in these cases. If set before the start, it is applied when the thread starts. Without
 * privilege, raising it again is refused and SetPriority returns false. A thread given no priority
 * keeps the nice value it inherits.
 */
#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

class ProbeThread final : public platform::Thread {
 public:
  ~ProbeThread() override { TerminateAndWait(); }
  std::atomic<bool> ran{false};
  std::atomic<int> tid{0};
  std::atomic<int> loops{0};

 protected:
  void Execute() override {
    // getpriority and setpriority with PRIO_PROCESS on Linux act on one thread when given its id,
    // so the body publishes its own id for NiceOf.
    tid = static_cast<int>(syscall(SYS_gettid));
    ran = true;
    while (!Terminated()) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

int NiceOf(int tid) {
  // getpriority can return -1 as a valid nice value, so errno is cleared first to let a caller
  // tell that apart from an error.
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

TEST(ThreadTest, StartsOnlyOnResumeAndEndsOnTerminate) {
  ProbeThread thread;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(thread.ran);
  EXPECT_FALSE(thread.Started());
  thread.Resume();
  thread.Resume();  // a second Resume changes nothing
  while (thread.loops < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(thread.BodyEnded());
  thread.TerminateAndWait();
  EXPECT_TRUE(thread.BodyEnded());
  EXPECT_TRUE(thread.Terminated());
}

TEST(ThreadTest, PriorityIsTheThreadsNiceValue) {
  ProbeThread thread;
  thread.SetPriority(platform::ThreadPriority::tpLower);  // before the start: applied at start
  thread.Resume();
  while (!thread.ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (NiceOf(thread.tid) != 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(NiceOf(thread.tid), 5);
  thread.SetPriority(platform::ThreadPriority::tpLowest);
  EXPECT_EQ(NiceOf(thread.tid), 19);
  EXPECT_EQ(thread.Priority(), platform::ThreadPriority::tpLowest);
  // The main thread keeps its own priority.
  EXPECT_EQ(NiceOf(0), 0);
}

// Exit codes of the unprivileged child below: 0 when the raise was refused and said so.
int RaiseAsPlainUser() {
  const rlimit no_raise{0, 0};
  // A zero RLIMIT_NICE takes away the limit that would let this process lower its nice value
  // again.
  if (setrlimit(RLIMIT_NICE, &no_raise) != 0) return 10;
  // From root to another user the capabilities go too.
  if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) return 11;
  ProbeThread thread;
  thread.Resume();
  while (!thread.ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!thread.SetPriority(platform::ThreadPriority::tpLowest)) return 12;  // lowering is allowed
  if (thread.SetPriority(platform::ThreadPriority::tpLower)) return 13;   // raising is not
  // A refused raise leaves the value at 19.
  if (NiceOf(thread.tid) != 19) return 14;
  return 0;
}

TEST(ThreadTest, RaisingAgainIsRefusedWithoutPrivilegeAndSaidSo) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Run in a forked child, so setrlimit and setresuid cannot touch the test process.
  if (child == 0) _exit(RaiseAsPlainUser());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Only a root run can check that raising again succeeds with privilege.
  if (geteuid() != 0) return;
  ProbeThread thread;
  thread.Resume();
  while (!thread.ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(thread.SetPriority(platform::ThreadPriority::tpLowest));
  EXPECT_TRUE(thread.SetPriority(platform::ThreadPriority::tpLower));
  EXPECT_EQ(NiceOf(thread.tid), 5);
}

TEST(ThreadTest, WithoutAPriorityItKeepsTheOneItInherits) {
  const int self = static_cast<int>(syscall(SYS_gettid));
  // New threads inherit the creating thread's nice value, so the worker should start at 7.
  ASSERT_EQ(setpriority(PRIO_PROCESS, static_cast<id_t>(self), 7), 0);
  ProbeThread thread;
  thread.Resume();
  while (!thread.ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(NiceOf(thread.tid), 7);
  thread.TerminateAndWait();
  setpriority(PRIO_PROCESS, static_cast<id_t>(self), 0);  // needs root; the process ends soon anyway
}

TEST(ThreadTest, NeverStartedThreadIsDestroyedQuietly) {
  ProbeThread thread;
  // The destructor calls TerminateAndWait on a thread that never started. The test only passes if
  // that returns.
  EXPECT_FALSE(thread.ran);
}

}  // namespace
