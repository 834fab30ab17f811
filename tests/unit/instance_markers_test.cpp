// Presence markers between real processes: taken once per user, gone with their holder, probed
// without being taken.
#include "shared/instance_markers.h"

#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>
#include <thread>

#include "engine_harness.h"

namespace {

using platform::NamedMarker;

// The pid keeps the names of concurrent test runs apart.
std::string UniqueName(const char* what) { return std::string("QuobranTest.") + what + "." + std::to_string(getpid()); }

// A child process that holds `name` until it is killed, or, as a watcher would, until the unload
// request appears.
pid_t HoldInChild(const std::string& name, bool leave_on_unload_request = false) {
  // The pipe makes the parent wait until the child has tried Create, so the probes that follow
  // never race the child taking the marker.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    NamedMarker::CreateResult result;
    auto marker = NamedMarker::Create(name, result);
    const char ok = result == NamedMarker::CreateResult::kCreated ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = write(ready[1], &ok, 1);
    for (;;) {
      // Exit code 2 tells leaving on request apart from being killed. The 10 ms poll keeps the
      // child quick to notice the request.
      if (leave_on_unload_request && NamedMarker::Exists(shared::kUnloadWatcherMarker)) _exit(2);
      usleep(10000);
    }
  }
  char ok = 0;
  [[maybe_unused]] const ssize_t got = read(ready[0], &ok, 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(ok, 'y');
  return child;
}

int WaitExit(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  // A killed child gives the negative signal number, so SIGKILL yields −9 and a normal exit yields
  // its status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(NamedMarkerTest, TakenOnceAndGoneWithItsHolder) {
  const std::string name = UniqueName("once");
  EXPECT_FALSE(NamedMarker::Exists(name));
  EXPECT_FALSE(NamedMarker::Exists(name));  // probing never takes it
  NamedMarker::CreateResult result;
  auto marker = NamedMarker::Create(name, result);
  ASSERT_EQ(result, NamedMarker::CreateResult::kCreated);
  EXPECT_TRUE(NamedMarker::Exists(name));
  // A second Create for a held name fails with nullptr and kAlreadyExists, even in the holding
  // process.
  EXPECT_EQ(NamedMarker::Create(name, result), nullptr);
  EXPECT_EQ(result, NamedMarker::CreateResult::kAlreadyExists);
  // Destroying the marker frees the name at once.
  marker.reset();
  EXPECT_FALSE(NamedMarker::Exists(name));
}

TEST(NamedMarkerTest, AKilledHolderLeavesNothingBehind) {
  const std::string name = UniqueName("killed");
  const pid_t child = HoldInChild(name);
  EXPECT_TRUE(NamedMarker::Exists(name));
  shared::TPreviousInstance second;
  // CheckRunning sees the child's marker and reports AlreadyRunning.
  second.CheckRunning(name);
  EXPECT_TRUE(second.AlreadyRunning);
  kill(child, SIGKILL);
  // The child is reaped before probing. The name goes with the process, and nothing is left behind
  // for the next instance to clear.
  WaitExit(child);
  EXPECT_FALSE(NamedMarker::Exists(name));
  second.CheckRunning(name);
  EXPECT_FALSE(second.AlreadyRunning);
}

TEST(NamedMarkerTest, MessagesReachTheHolderAndProbesCarryNone) {
  const std::string name = UniqueName("messages");
  NamedMarker::CreateResult result;
  auto marker = NamedMarker::Create(name, result);
  ASSERT_TRUE(marker);
  // Each probe connects without sending. The checks after show that 40 of them neither block a
  // later probe nor leave anything for ReceivePending.
  for (int i = 0; i < 40; ++i) NamedMarker::Exists(name);  // more probes than the backlog
  EXPECT_TRUE(NamedMarker::Exists(name));
  EXPECT_EQ(marker->ReceivePending(), "");
  EXPECT_TRUE(NamedMarker::Send(name, "show"));
  EXPECT_EQ(marker->ReceivePending(), "show");
  // Send to a name nobody holds fails.
  EXPECT_FALSE(NamedMarker::Send(UniqueName("nobody"), "show"));
}

// A connection of our own user's to the marker, nothing written; -1 when refused.
int ConnectSilently(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // This is the spelling the marker listens on: the name, a dot and the user id. The zero byte
  // left at sun_path[0] by the value-initialised address selects the abstract namespace.
  const std::string abstract = name + "." + std::to_string(getuid());
  std::memcpy(address.sun_path + 1, abstract.data(), abstract.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address),
              static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size())) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(NamedMarkerTest, AMessageSentJustAfterTheConnectionWasTakenStillArrives) {
  const std::string name = UniqueName("late");
  NamedMarker::CreateResult result;
  auto marker = NamedMarker::Create(name, result);
  ASSERT_TRUE(marker);
  // A sender caught between its connect and its send: connected, nothing written yet.
  const int sender = ConnectSilently(name);
  ASSERT_GE(sender, 0);
  // The 30 ms delay puts the send after ReceivePending has accepted the connection. The receiver
  // must therefore wait for data on it and not give up on an empty connection.
  std::thread late([sender] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(send(sender, "show", 4, MSG_NOSIGNAL), 4);
    close(sender);
  });
  EXPECT_EQ(marker->ReceivePending(), "show");
  late.join();
}

TEST(NamedMarkerTest, PeersThatConnectAndNeverWriteHoldTheReceiverForOneShortWaitInAll) {
  const std::string name = UniqueName("silent");
  NamedMarker::CreateResult result;
  auto marker = NamedMarker::Create(name, result);
  ASSERT_TRUE(marker);
  std::vector<int> silent;
  // Eight peers connect before the sender, so its connection sits behind them in the accept queue.
  for (int i = 0; i < 8; ++i) {
    silent.push_back(ConnectSilently(name));
    ASSERT_GE(silent.back(), 0);
  }
  // A message queued behind them is not lost: it waits for a later call.
  EXPECT_TRUE(NamedMarker::Send(name, "show"));
  // Each silent peer used to cost its own wait of a fifth of a second.
  const auto start = std::chrono::steady_clock::now();
  std::string received = marker->ReceivePending();
  // The whole call must finish within a second despite eight silent peers. The message may come on
  // this call or on any of up to 16 later calls.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  for (int call = 0; call < 16 && received.find("show") == std::string::npos; ++call) received += marker->ReceivePending();
  EXPECT_EQ(received, "show");
  // Once the silent peers are gone, a new message arrives in a single call.
  for (const int fd : silent) close(fd);
  EXPECT_TRUE(NamedMarker::Send(name, "show"));
  EXPECT_EQ(marker->ReceivePending(), "show");
}

// These use the programs' real names: a network namespace of their own keeps them from unloading a
// Velnor that runs on this machine.
class UnloadWatcherTest : public testing::Test {
 protected:
  void SetUp() override {
    // Abstract socket names belong to a network namespace. A namespace of our own keeps these
    // markers apart from those of programs outside it.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) GTEST_SKIP() << "needs root for a network namespace of its own";
  }
};

TEST_F(UnloadWatcherTest, ReturnsAfterOneProbeWithoutAWatcher) {
  testing_support::FakeClock clock;
  shared::TPreviousInstance instance;
  shared::UnloadWatcher(instance, clock);
  // On the fake clock, zero sleeps means UnloadWatcher returned at once. It kept no marker in
  // instance and withdrew its unload request.
  EXPECT_EQ(clock.Sleeps(), 0);
  EXPECT_FALSE(instance.MutexHandle);
  EXPECT_FALSE(NamedMarker::Exists(shared::kUnloadWatcherMarker));
}

TEST_F(UnloadWatcherTest, HoldsTheRequestUntilTheWatcherHasGone) {
  // The child holds the watcher's marker and exits with 2 when the unload request appears.
  const pid_t watcher = HoldInChild(shared::kVelnorMarker, true);
  platform::SystemClock clock;
  shared::TPreviousInstance instance;
  // UnloadWatcher returns only once the child has let go. The child's status then shows it left on
  // request and was not killed, and the request itself is withdrawn.
  shared::UnloadWatcher(instance, clock);
  EXPECT_FALSE(NamedMarker::Exists(shared::kVelnorMarker));
  EXPECT_EQ(WaitExit(watcher), 2);
  EXPECT_FALSE(NamedMarker::Exists(shared::kUnloadWatcherMarker));
}

TEST_F(UnloadWatcherTest, ASecondCompressorWaitsForTheFirstsRequest) {
  NamedMarker::CreateResult result;
  // Holding the unload request marker here plays a first compressor that is in the middle of its
  // request.
  auto first = NamedMarker::Create(shared::kUnloadWatcherMarker, result);
  ASSERT_TRUE(first);
  testing_support::FakeClock clock;
  std::atomic<bool> returned{false};
  std::thread second([&] {
    shared::TPreviousInstance instance;
    shared::UnloadWatcher(instance, clock);
    returned = true;
  });
  while (clock.Sleeps() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned);
  // Releasing the request is what lets the second thread finish.
  first.reset();
  second.join();
  EXPECT_TRUE(returned);
}

// Another user's process: abstract socket names carry no permissions, so it may take ours.
constexpr platform::UserId kOtherUser = 64321;

// kListening binds and listens. kBoundOnly binds without listening. kFullBacklog listens with a
// backlog of 0 and fills it with one connection of its own.
enum class Squat { kListening, kBoundOnly, kFullBacklog, kOwnMarker };

std::string Spelling(const std::string& name, int spare = 0) {
  // Spelling(name) is the current user's spelling of the marker. spare n appends a further ".n",
  // giving the alternative spellings taken when the plain one is occupied.
  return name + "." + std::to_string(NamedMarker::CurrentUser()) + (spare > 0 ? "." + std::to_string(spare) : "");
}

// Runs `body` as kOtherUser in a child until it is killed; `body` returns whether it is ready.
template <typename Body>
pid_t AsOtherUser(Body body) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because once setresuid drops root the process can no longer
    // change its group. body runs only if both calls succeed.
    const char ok = setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 && setresuid(kOtherUser, kOtherUser, kOtherUser) == 0 && body() ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = write(ready[1], &ok, 1);
    // pause keeps the child and its bound sockets alive until End kills it.
    for (;;) pause();
  }
  char ok = 0;
  [[maybe_unused]] const ssize_t got = read(ready[0], &ok, 1);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(ok, 'y');
  return child;
}

bool BindAbstract(const std::string& spelling, Squat how) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, spelling.data(), spelling.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + spelling.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // The descriptor is never closed, so the name stays bound for as long as the child lives.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
  if (how == Squat::kBoundOnly) return true;
  if (listen(fd, how == Squat::kFullBacklog ? 0 : 16) != 0) return false;
  if (how != Squat::kFullBacklog) return true;
  const int filler = socket(AF_UNIX, SOCK_STREAM, 0);
  return connect(filler, reinterpret_cast<sockaddr*>(&address), length) == 0;
}

pid_t SquatInChild(const std::vector<std::string>& spellings, Squat how) {
  return AsOtherUser([&] {
    for (const std::string& spelling : spellings) {
      if (!BindAbstract(spelling, how)) return false;
    }
    return true;
  });
}

void End(pid_t child) {
  kill(child, SIGKILL);
  WaitExit(child);
}

class SquattedNameTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
  }
};

TEST_F(SquattedNameTest, AnotherUsersHolderNeverCountsAndASpareIsTaken) {
  const struct {
    const char* what;
    Squat how;
  } cases[] = {{"listening", Squat::kListening}, {"only bound", Squat::kBoundOnly}, {"full backlog", Squat::kFullBacklog}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = UniqueName("squatted");
    const pid_t squatter = SquatInChild({Spelling(name)}, c.how);
    // The other user holds exactly the spelling ours would use, yet Exists reports false and Send
    // refuses.
    EXPECT_FALSE(NamedMarker::Exists(name));
    EXPECT_FALSE(NamedMarker::Send(name, "show")) << "nothing is sent to another user";
    shared::TPreviousInstance first;
    // CheckRunning still takes a marker, on a spare spelling, and says so in Notice.
    first.CheckRunning(name);
    EXPECT_FALSE(first.AlreadyRunning);
    ASSERT_TRUE(first.MutexHandle);
    EXPECT_NE(first.Notice.find("a spare name is used instead"), std::string::npos) << first.Notice;
    // From here our user's probes and messages find the spare.
    EXPECT_TRUE(NamedMarker::Exists(name));
    EXPECT_TRUE(NamedMarker::Send(name, "show"));
    EXPECT_EQ(first.MutexHandle->ReceivePending(), "show");
    shared::TPreviousInstance second;
    second.CheckRunning(name);
    EXPECT_TRUE(second.AlreadyRunning) << "a second instance of ours is still refused";
    End(squatter);
  }
}

TEST_F(SquattedNameTest, EverySpellingTakenLeavesUsRunningWithoutTheMarker) {
  const std::string name = UniqueName("all");
  // The plain spelling and spares 1 to 3 are all squatted. No marker is taken, and Notice says
  // protection is off.
  const pid_t squatter = SquatInChild({Spelling(name), Spelling(name, 1), Spelling(name, 2), Spelling(name, 3)}, Squat::kListening);
  shared::TPreviousInstance instance;
  instance.CheckRunning(name);
  EXPECT_FALSE(instance.AlreadyRunning);
  EXPECT_FALSE(instance.MutexHandle);
  EXPECT_NE(instance.Notice.find("running without single-instance protection"), std::string::npos) << instance.Notice;
  EXPECT_FALSE(NamedMarker::Exists(name));
  End(squatter);
}

TEST_F(SquattedNameTest, AnInstanceOnASpareRefusesOneThatFindsTheNameFreeAgain) {
  const std::string name = UniqueName("freed");
  const pid_t squatter = SquatInChild({Spelling(name)}, Squat::kListening);
  NamedMarker::CreateResult result;
  const auto first = NamedMarker::Create(name, result);
  // kCreatedAside means the marker went to a spare because the plain spelling was taken.
  EXPECT_EQ(result, NamedMarker::CreateResult::kCreatedAside);
  End(squatter);
  // With the squatter gone, the plain spelling is free, yet Create still finds the marker on the
  // spare, so a second instance is refused.
  EXPECT_EQ(NamedMarker::Create(name, result), nullptr);
  EXPECT_EQ(result, NamedMarker::CreateResult::kAlreadyExists);
}

TEST_F(SquattedNameTest, OnlyOurUsersMessagesAreHeard) {
  const std::string name = UniqueName("heard");
  NamedMarker::CreateResult result;
  const auto marker = NamedMarker::Create(name, result);
  ASSERT_TRUE(marker);
  const std::string spelling = Spelling(name);
  const pid_t other = AsOtherUser([&] {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, spelling.data(), spelling.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    return connect(fd, reinterpret_cast<sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + spelling.size())) == 0 &&
           send(fd, "show", 4, 0) == 4;
  });
  // The other user connected to our spelling and sent "show", but ReceivePending returns nothing,
  // so that message is not heard.
  EXPECT_EQ(marker->ReceivePending(), "");
  End(other);
}

TEST_F(SquattedNameTest, AMarkerCountsForTheUserWhoseNameItIs) {
  const std::string name = UniqueName("theirs");
  const pid_t other = AsOtherUser([&] {
    NamedMarker::CreateResult result;
    // static keeps the marker alive after the lambda returns, for as long as the child lives.
    static std::unique_ptr<NamedMarker> kept;
    kept = NamedMarker::Create(name, result);
    return result == NamedMarker::CreateResult::kCreated;
  });
  // HeldBy asks about a named user. Exists asks only about the current one.
  EXPECT_TRUE(NamedMarker::HeldBy(name, kOtherUser));
  EXPECT_FALSE(NamedMarker::Exists(name)) << "another user's marker is not ours";
  EXPECT_FALSE(NamedMarker::HeldBy(name, kOtherUser + 1));
  End(other);
  // Killing the holder frees the name for its user too.
  EXPECT_FALSE(NamedMarker::HeldBy(name, kOtherUser));
}

}  // namespace
