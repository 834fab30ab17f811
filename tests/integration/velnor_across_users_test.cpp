// Velnor and Quobran of different users as real processes: a root Velnor stands aside for any
// user's Quobran, a plain user's for its own and root's; only its own user or root ends a Velnor.
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "child_process.h"
#include "marker_squatter.h"
#include "platform/named_marker.h"
#include "shared/instance_markers.h"
#include "temp_dir.h"
#include "test_user.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::Eventually;
using testing_support::ReadFile;

// Generous bounds for "within about 2 s" and "within about 200 ms": never timing tests.
constexpr auto kAbout2s = 6s;
constexpr auto kAbout200ms = 2s;
constexpr const char* kWaiting = "velnor: Waiting Quobran...\n";
constexpr const char* kRestoring = "velnor: Restoring work...\n";

class VelnorAcrossUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = testing_support::IsolateMarkers();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(base_.path().c_str(), 0755), 0);
    user_ = std::make_unique<testing_support::TestUser>("velnor12_u" + std::to_string(getpid() % 100000),
                                                        base_.path() + "home");
    ASSERT_TRUE(user_->Created());
  }

  std::vector<std::string> AsUser(std::vector<std::string> argv) const {
    std::vector<std::string> words = user_->RunAs();
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
  }
  std::unique_ptr<ChildProcess> RootVelnor() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{VELNOR_PATH, "--headless"},
                                          std::vector<std::string>{"QUOBRAN_HOME=" + home_.path()}, Output("root-velnor"));
  }
  std::unique_ptr<ChildProcess> UserVelnor() {
    return std::make_unique<ChildProcess>(AsUser({VELNOR_PATH, "--headless"}), std::vector<std::string>{},
                                          Output("user-velnor"));
  }
  std::unique_ptr<ChildProcess> StandIn(bool as_user, bool clear) {
    std::vector<std::string> argv{QUOBRAN_STAND_IN};
    if (clear) argv.push_back("clear");
    return std::make_unique<ChildProcess>(as_user ? AsUser(argv) : argv, std::vector<std::string>{},
                                          Output(as_user ? "user-stand-in" : "root-stand-in"));
  }
  std::string Output(const std::string& name) const { return base_.path() + name + ".out"; }
  bool Said(const std::string& name, const std::string& text, int times = 1) const {
    const std::string output = ReadFile(Output(name));
    int found = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++found;
    return found >= times;
  }
  static bool HeldBy(const char* marker, platform::UserId user) { return platform::NamedMarker::HeldBy(marker, user); }
  platform::UserId UserId() const { return getpwnam(user_->name().c_str())->pw_uid; }

  testing_support::TempDir base_;
  testing_support::TempDir home_;
  std::unique_ptr<testing_support::TestUser> user_;
};

// A plain user's Quobran, started with "clear": the request is the user's own, so a root Velnor
// does not end; it stands aside while that Quobran runs and comes back right after.
TEST_F(VelnorAcrossUsersTest, RootVelnorStandsAsideForAUsersQuobranWhichCannotEndIt) {
  auto velnor = RootVelnor();
  ASSERT_TRUE(Eventually([] { return HeldBy(shared::kVelnorMarker, 0); }));
  auto quobran = StandIn(true, true);
  ASSERT_TRUE(Eventually([&] { return HeldBy(shared::kQuobranMarker, UserId()); }));
  EXPECT_TRUE(Eventually([&] { return Said("root-velnor", kWaiting); }, kAbout2s)) << ReadFile(Output("root-velnor"));
  std::this_thread::sleep_for(2500ms);  // a further check
  ASSERT_TRUE(velnor->Running()) << ReadFile(Output("root-velnor"));
  quobran->Signal(SIGTERM);
  ASSERT_TRUE(quobran->WaitExit(5s).has_value()) << "runuser passes the signal on";
  EXPECT_TRUE(Eventually([&] { return Said("root-velnor", kRestoring); }, kAbout200ms));
  EXPECT_TRUE(velnor->Running());
}

// A user's request held on and on, by a process of that user, is not root's: the root Velnor goes
// on through several checks; root's request then ends it at the next check.
TEST_F(VelnorAcrossUsersTest, OnlyRootsRequestEndsARootVelnor) {
  using Squatter = testing_support::MarkerSquatter;
  Squatter squatter;
  const passwd* other = getpwnam(Squatter::User().c_str());
  ASSERT_NE(other, nullptr);
  const std::string spelling = std::string(shared::kUnloadWatcherMarker) + "." + std::to_string(other->pw_uid);
  ASSERT_EQ(squatter.Start({{spelling}}), "");
  auto velnor = RootVelnor();
  ASSERT_TRUE(Eventually([] { return HeldBy(shared::kVelnorMarker, 0); }));
  std::this_thread::sleep_for(4500ms);  // two checks
  ASSERT_TRUE(velnor->Running()) << ReadFile(Output("root-velnor"));
  EXPECT_FALSE(Said("root-velnor", kWaiting)) << "a request is no Quobran";
  auto quobran = StandIn(false, true);
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 2);
  EXPECT_TRUE(Eventually([] { return HeldBy(shared::kQuobranMarker, 0); }));
}

// A plain user's Velnor heeds root: it stands aside for root's Quobran and ends on root's request
// (code 2 at a check, as for its own user's).
TEST_F(VelnorAcrossUsersTest, AUsersVelnorHeedsRootsQuobranAndRequest) {
  auto velnor = UserVelnor();
  ASSERT_TRUE(Eventually([&] { return HeldBy(shared::kVelnorMarker, UserId()); })) << ReadFile(Output("user-velnor"));
  auto quobran = StandIn(false, false);
  EXPECT_TRUE(Eventually([&] { return Said("user-velnor", kWaiting); }, kAbout2s)) << ReadFile(Output("user-velnor"));
  quobran->Signal(SIGTERM);
  ASSERT_EQ(quobran->WaitExit(5s), 0);
  EXPECT_TRUE(Eventually([&] { return Said("user-velnor", kRestoring); }, kAbout200ms));

  auto clearing = StandIn(false, true);
  EXPECT_EQ(velnor->WaitExit(kAbout2s), 2) << ReadFile(Output("user-velnor"));
  EXPECT_TRUE(Eventually([] { return HeldBy(shared::kQuobranMarker, 0); }));
}

}  // namespace
