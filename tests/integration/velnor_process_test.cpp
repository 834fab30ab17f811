// Velnor, the Quobran stand-in and quobran-cli as real processes with real instance markers: who
// ends with which code, and when Velnor stands aside.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include "child_process.h"
#include "marker_squatter.h"
#include "platform/drives.h"
#include "platform/named_marker.h"
#include "shared/instance_markers.h"
#include "engine_harness.h"
#include "shell_command.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Eventually;

// "Within about 2 s" for the processes: a generous bound, never a timing test.
constexpr auto kAbout2s = 6s;

class VelnorProcessTest : public ::testing::Test {
 protected:
  // A non-empty text from IsolateMarkers is taken as the reason to skip, because every test here
  // probes or creates the markers by name.
  void SetUp() override {
    const std::string why = testing_support::IsolateMarkers();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // The offscreen Qt platform lets Velnor start without a display. Each call starts a new process,
  // which is how the tests get a second Velnor.
  std::unique_ptr<ChildProcess> Velnor() {
    auto velnor = std::make_unique<ChildProcess>(std::vector<std::string>{VELNOR_PATH},
                                                 std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "QUOBRAN_HOME=" + home_.path()},
                                                 home_.path() + "velnor.out");
    return velnor;
  }
  std::unique_ptr<ChildProcess> StandIn(bool clear) {
    std::vector<std::string> argv{QUOBRAN_STAND_IN};
    if (clear) argv.push_back("clear");
    return std::make_unique<ChildProcess>(argv, std::vector<std::string>{"QUOBRAN_HOME=" + home_.path()}, home_.path() + "stand-in.out");
  }
  // Probes from the test process whether the named marker is currently taken.
  static bool Held(const char* name) { return shared::ProbeMutex(name); }

  testing_support::TempDir home_;
};

// The 300 ms pause after the second Velnor ends gives any effect on the first time to show before
// checking that it still runs and still holds its marker.
TEST_F(VelnorProcessTest, ASecondVelnorEndsWith5AndLeavesTheFirstAlone) {
  auto first = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); }));
  auto second = Velnor();
  EXPECT_EQ(second->WaitExit(kAbout2s), 5);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(first->Running());
  EXPECT_TRUE(Held(shared::kVelnorMarker));
}

TEST_F(VelnorProcessTest, QuobranWithClearEndsVelnorWith2AndThenStarts) {
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); }));
  auto quobran = StandIn(true);
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 2);
  ASSERT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); }));
  EXPECT_FALSE(Held(shared::kUnloadWatcherMarker)) << "the request goes once no watcher runs";
  EXPECT_TRUE(quobran->Running());
  quobran->Signal(SIGTERM);
  EXPECT_EQ(quobran->WaitExit(5s), 0);
}

TEST_F(VelnorProcessTest, WithoutVelnorStartUpGoesOnAfterOneProbe) {
  testing_support::FakeClock clock;
  shared::TPreviousInstance instance;
  shared::UnloadWatcher(instance, clock);
  EXPECT_EQ(clock.Sleeps(), 0);
  EXPECT_FALSE(Held(shared::kUnloadWatcherMarker));
  auto quobran = StandIn(true);
  EXPECT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); }));
}

TEST_F(VelnorProcessTest, TwoQuobransWithClearAtOnce) {
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); }));
  auto one = StandIn(true);
  auto two = StandIn(true);
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 2);
  // One holds "Quobran"; the other waited for the request, found no watcher and ended at its
  // single-instance check.
  ChildProcess* ended = nullptr;
  ASSERT_TRUE(Eventually([&] {
    if (!one->Running()) ended = one.get();
    if (!two->Running()) ended = two.get();
    return ended != nullptr;
  }));
  // The process has already ended, so a zero wait just reads its code: 4 for the one refused by
  // the single-instance check.
  EXPECT_EQ(ended->WaitExit(0ms), 4);
  ChildProcess* running = ended == one.get() ? two.get() : one.get();
  EXPECT_TRUE(running->Running());
  EXPECT_TRUE(Held(shared::kQuobranMarker));
}

// `request` keeps the marker alive until the test ends, so it exists for Velnor's whole start-up.
TEST_F(VelnorProcessTest, AVelnorStartedWhileTheRequestExistsEndsWith2) {
  platform::NamedMarker::CreateResult result;
  const auto request = platform::NamedMarker::Create(shared::kUnloadWatcherMarker, result);
  ASSERT_EQ(result, platform::NamedMarker::CreateResult::kCreated);
  auto velnor = Velnor();
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 2);
}

TEST_F(VelnorProcessTest, TheRequestWhileVelnorWaitsEndsItWith1) {
  auto quobran = StandIn(false);
  ASSERT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); }));
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); }));
  std::this_thread::sleep_for(3s);  // its first check has found Quobran
  ASSERT_TRUE(velnor->Running());
  platform::NamedMarker::CreateResult result;
  const auto request = platform::NamedMarker::Create(shared::kUnloadWatcherMarker, result);
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 1);
}

// While Quobran runs, analyze must end with 3 and its message, before it writes Quobran.log.
TEST_F(VelnorProcessTest, QuobranCliEndsWith3WhileQuobranRuns) {
  auto quobran = StandIn(false);
  ASSERT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); }));
  const std::string out = home_.path() + "cli.out";
  ChildProcess cli({QUOBRAN_CLI, "analyze", home_.path()}, {"QUOBRAN_HOME=" + home_.path()}, out);
  EXPECT_EQ(cli.WaitExit(10s), 3);
  EXPECT_THAT(testing_support::ReadFile(out), testing::HasSubstr("Quobran is already running"));
  EXPECT_FALSE(std::ifstream(home_.path() + "Quobran.log").good()) << "it ends before it logs";
}

// Every thread of Velnor must end up with nice value 5. sort -u collapses the per-thread values,
// so the file reads exactly "5\n" only when all threads agree.
TEST_F(VelnorProcessTest, VelnorRunsAtBelowNormalPriority) {
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); }));
  const std::string tasks = "/proc/" + std::to_string(velnor->pid()) + "/task";
  const std::string nice = home_.path() + "nice";
  // Set once the drive scan is done, on every thread, the monitors too. (The thread's name in
  // stat may hold blanks: fields are counted after its closing parenthesis.)
  EXPECT_TRUE(Eventually([&] {
    // The greedy sed removes everything through the last ") ", so fields restart at stat field 3.
    // That makes awk's $17 stat field 19, the nice value, however many blanks or parentheses the
    // thread name holds.
    testing_support::Shell("for t in " + tasks + "/*; do sed 's/.*) //' $t/stat | awk '{print $17}'; done | sort -u > '" + nice + "'");
    return testing_support::ReadFile(nice) == "5\n";
  }, 10s)) << testing_support::ReadFile(nice);
}


// Another user who took our names first: abstract socket names carry no permissions, so anyone
// may. Such names neither end, block nor pause our programs; our own markers still work.
class SquattedMarkersTest : public VelnorProcessTest {
 protected:
  using Squatter = testing_support::MarkerSquatter;
  // The squatter is a fixture member, so the names stay held for the whole test. A non-empty
  // reason from Start fails the test.
  void Squat(const std::vector<Squatter::Name>& names) {
    const std::string why = squatter_.Start(names);
    ASSERT_TRUE(why.empty()) << why;
  }
  // Spare numbers 0 to 3 give four spellings. The tests expect that holding all four leaves the
  // marker no name to take.
  static std::vector<Squatter::Name> EverySpelling(const char* marker) {
    std::vector<Squatter::Name> names;
    for (int spare = 0; spare <= 3; ++spare) names.push_back({Squatter::Spelling(marker, spare)});
    return names;
  }
  // The search resumes one character after each hit, so overlapping matches count: "aa" in "aaa"
  // gives 2. The tests use it to check that a notice appears exactly once.
  static int Occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }
  Squatter squatter_;
};

// Each case holds the primary spelling in a different way, or holds every spelling. In each,
// analyze must still finish, name the held name once, and print the notice for that case.
TEST_F(SquattedMarkersTest, QuobranCliRunsAndSaysSoOnce) {
  using Kind = Squatter::Kind;
  const std::string primary = Squatter::Spelling(shared::kQuobranMarker);
  const struct {
    const char* what;
    std::vector<Squatter::Name> names;
    const char* notice;
  } cases[] = {
      {"listening", {{primary, Kind::kListening}}, "a spare name is used instead"},
      {"only bound", {{primary, Kind::kBoundOnly}}, "a spare name is used instead"},
      {"full backlog", {{primary, Kind::kFullBacklog}}, "a spare name is used instead"},
      {"every spelling", EverySpelling(shared::kQuobranMarker), "running without single-instance protection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Squatter squatter;
    const std::string why = squatter.Start(c.names);
    ASSERT_TRUE(why.empty()) << why;
    // A squatter's hold must not read as a running Quobran.
    EXPECT_FALSE(Held(shared::kQuobranMarker));
    const std::string out = home_.path() + "cli-" + c.what + ".out";
    ChildProcess cli({QUOBRAN_CLI, "analyze", home_.path()}, {"QUOBRAN_HOME=" + home_.path()}, out);
    // A completed analysis; 5 where the temporary folder cannot compress.
    const int done = platform::FileSystemOfFolder(home_.path()).compresses ? 0 : 5;
    EXPECT_EQ(cli.WaitExit(30s), done) << testing_support::ReadFile(out);
    const std::string said = testing_support::ReadFile(out);
    EXPECT_EQ(Occurrences(said, "another user holds the name \"Quobran\""), 1) << said;
    EXPECT_THAT(said, testing::HasSubstr(c.notice));
  }
}

TEST_F(SquattedMarkersTest, ASecondInstanceIsStillRefused) {
  Squat({{Squatter::Spelling(shared::kQuobranMarker)}});
  auto quobran = StandIn(false);
  ASSERT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); })) << "found on its spare name";
  const std::string out = home_.path() + "cli.out";
  ChildProcess cli({QUOBRAN_CLI, "analyze", home_.path()}, {"QUOBRAN_HOME=" + home_.path()}, out);
  EXPECT_EQ(cli.WaitExit(10s), 3);
  EXPECT_THAT(testing_support::ReadFile(out), testing::HasSubstr("Quobran is already running"));
  // The returned process lives only for this statement, long enough to read its exit code.
  EXPECT_EQ(StandIn(false)->WaitExit(10s), 4);
}

TEST_F(SquattedMarkersTest, VelnorIsNotEndedByThemButStillByOurRequest) {
  Squat({{Squatter::Spelling(shared::kUnloadWatcherMarker)},
         {Squatter::Spelling(shared::kVelnorMarker), Squatter::Kind::kBoundOnly},
         {Squatter::Spelling(shared::kUnloadWatcherMarker, 1), Squatter::Kind::kFullBacklog}});
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); })) << "found on its spare name";
  std::this_thread::sleep_for(4500ms);  // two coordination checks
  ASSERT_TRUE(velnor->Running());
  EXPECT_EQ(Velnor()->WaitExit(kAbout2s), 5) << "one Velnor per user all the same";
  auto quobran = StandIn(true);
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 2);
  EXPECT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); }));
}

TEST_F(SquattedMarkersTest, QuobranWithClearIsNotHeldUpWhenNoRequestCanBeMade) {
  Squat(EverySpelling(shared::kUnloadWatcherMarker));
  auto velnor = Velnor();
  ASSERT_TRUE(Eventually([] { return Held(shared::kVelnorMarker); }));
  auto quobran = StandIn(true);
  ASSERT_TRUE(Eventually([] { return Held(shared::kQuobranMarker); }, 3s));
  EXPECT_TRUE(velnor->Running());
  const std::string said = testing_support::ReadFile(home_.path() + "stand-in.out");
  EXPECT_EQ(Occurrences(said, "the watcher cannot be asked to end"), 1) << said;
}

}  // namespace
