// The real quobran program: under a virtual X display, driven by real mouse clicks (xdotool), on a
// loop-mounted btrfs image; and two real processes for the single-instance rule. Each program
// runs in a network namespace of its own (unshare --net), where its per-user instance marker
// cannot meet that of a quobran-cli or quobran run by anyone else on the machine.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.h"
#include "scratch_btrfs.h"
#include "shell_command.h"
#include "temp_dir.h"
#include "test_user.h"

namespace {

using testing_support::ReadLogEvents;
using testing_support::Shell;
using testing_support::TempDir;

// An empty text means the tests can run. Otherwise the text is the reason given when skipping.
std::string Why() {
  if (geteuid() != 0) return "needs root (unshare --net, loop devices)";
  if (Shell("command -v unshare >/dev/null 2>&1") != 0) return "unshare is not installed";
  return "";
}

// Polls ten times a second, then makes one last check after the final sleep. With seconds = 60
// that is up to 600 tries plus one.
bool Eventually(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

int Count(const std::vector<std::string>& events, const std::string& event) {
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// A virtual X display for the length of a test.
class VirtualDisplay {
 public:
  // 70 plus the pid modulo 200 gives display numbers :70 through :269, so test processes running
  // side by side seldom share one.
  VirtualDisplay() : number_(":" + std::to_string(70 + getpid() % 200)) {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("Xvfb", "Xvfb", number_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      // Only reached if exec fails. 127 marks the failure for the parent.
      _exit(127);
    }
    const std::string socket = "/tmp/.X11-unix/X" + number_.substr(1);
    // Xvfb is ready once its socket for this display number exists. The check allows up to 10 s.
    ready_ = Eventually([&] { return access(socket.c_str(), F_OK) == 0; }, 10);
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      // Terminating and reaping in the destructor leaves no Xvfb behind, even when the test fails
      // early.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return ready_; }
  const std::string& Name() const { return number_; }

 private:
  std::string number_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

class QuobranProcess {
 public:
  QuobranProcess(const std::vector<std::string>& environment) {
    pid_ = fork();
    if (pid_ == 0) {
      // putenv runs only in the child after fork, so the test process's environment is untouched.
      // The strings stay valid until exec.
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      // unshare --net gives the program a network namespace of its own, where its instance marker
      // meets no other run.
      execlp("unshare", "unshare", "--net", QUOBRAN_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~QuobranProcess() {
    // An already reaped child is not signalled, since its pid could belong to another process by
    // then.
    if (pid_ > 0 && !Ended()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ended() {
    if (ended_) return true;
    int status = 0;
    // WNOHANG returns at once while the child runs. The result is cached because a child can be
    // reaped only once.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      // A signal maps below -1: for example, SIGKILL (9) gives -10.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
    }
    return ended_;
  }
  // The exit code once ended (-1 - signal when a signal ended it).
  int ExitCode() const { return exit_code_; }
  void Signal(int signal_number) {
    if (!Ended()) kill(pid_, signal_number);
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
};

TEST(QuobranWindow, AnalysesStretchesAndExitsByRealClicks) {
  const std::string missing = Why();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (Shell("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Xvfb and xdotool are needed (packages xvfb, xdotool)";
  }
  REQUIRE_SCRATCH_BTRFS();
  testing_support::ScratchBtrfs volume;
  ASSERT_TRUE(volume.Mounted());
  testing_support::MakeDirs(volume.root() + "data/old");
  // Three files of 3 << 20 = 3145728 bytes, each one repeated letter.
  const std::string text(3 << 20, 'q');
  for (int i = 0; i < 3; ++i) testing_support::WriteFile(volume.root() + "data/old/file" + std::to_string(i), text);
  // Seldom used: last accessed long ago.
  ASSERT_EQ(Shell("touch -a -d '2001-01-01' " + volume.root() + "data/old/*"), 0);
  VirtualDisplay display;
  ASSERT_TRUE(display.Ready());
  TempDir home;
  const std::string log = home.path() + "Quobran.log";
  // QUOBRAN_DRIVES limits the program to the scratch volume.
  QuobranProcess quobran({"DISPLAY=" + display.Name(), "QUOBRAN_HOME=" + home.path(),
                          "QUOBRAN_DRIVES=" + volume.root(), "QT_QPA_PLATFORM=xcb",
                          // The scratch volume lies below /tmp, which "Exclude Windows System
                          // Folders" would skip as the temporary folder.
                          "TMPDIR=/nonexistent-quobran-temp/"});

  ASSERT_TRUE(Eventually([&] { return Count(ReadLogEvents(log), "Analyze|Stopped|As need") == 1; }, 60));
  // The extra 2 s lets any lines that follow the analysis reach the log before it is read.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<std::string> events = ReadLogEvents(log);
  EXPECT_EQ(events.front(), "Quobran|Started|User request");
  EXPECT_EQ(Count(events, "Analyze|Stopped|As need"), 1);
  EXPECT_EQ(Count(events, "Analyze|FilesCount|3"), 1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.rfind("Analyze|Supposed Save Disk Space|", 0) == 0; }),
            1);

  // Coordinates are within the visible window titled exactly "Quobran". A missing window makes
  // xdotool, and so Shell, return non-zero.
  const auto click = [&](int x, int y) {
    return Shell("DISPLAY=" + display.Name() + " xdotool search --onlyvisible --name '^Quobran$' mousemove --window %1 " +
                 std::to_string(x) + " " + std::to_string(y) + " click 1 >/dev/null 2>&1");
  };
  ASSERT_EQ(click(304 + 145, 216 + 13), 0);  // "Stretch My Disk(s)"
  ASSERT_TRUE(Eventually([&] { return Count(ReadLogEvents(log), "Stretching|Stopped|As need") == 1; }, 90));
  events = ReadLogEvents(log);
  EXPECT_EQ(Count(events, "Stretching|Complete|As Need"), 1);
  EXPECT_EQ(Count(events, "Stretching|FilesCount|3"), 1);

  ASSERT_EQ(click(304 + 145, 462 + 13), 0);  // "Exit"
  // The Exit button must end the process within 30 s.
  ASSERT_TRUE(Eventually([&] { return quobran.Ended(); }, 30));
  events = ReadLogEvents(log);
  ASSERT_GE(events.size(), 2u);
  // The engine thread's last line comes after the program's own exit line, which must stand before
  // the last event.
  EXPECT_EQ(events.back(), "Stretch Thread|Termonating|Main Request");
  const auto exit_line = std::find(events.begin(), events.end(), "Quobran|Exit|User request");
  ASSERT_NE(exit_line, events.end());
  EXPECT_LT(exit_line - events.begin(), static_cast<long>(events.size()) - 1);
}

TEST(QuobranWindow, SecondInstanceEndsWithoutTouchingSettingsOrLog) {
  const std::string missing = Why();
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempDir home;
  // The trailing space separates these settings from the program named after them in the script.
  const std::string env = "QT_QPA_PLATFORM=offscreen QUOBRAN_HOME=" + home.path() + " QUOBRAN_DRIVES=/nonexistent ";
  // Both processes in one network namespace, so they see each other's marker.
  const std::string script =
      env + QUOBRAN_PROGRAM " & first=$!; "
      "for i in $(seq 100); do grep -q 'Supposed Save Disk Space' " + home.path() + "Quobran.log 2>/dev/null && break; sleep 0.1; done; "
      "sleep 1; cp " + home.path() + "Quobran.ini " + home.path() + "before.ini; cp " + home.path() + "Quobran.log " +
      home.path() + "before.log; "
      "timeout 20 env " + env + QUOBRAN_PROGRAM " clear-not-this-time; echo $? > " + home.path() + "second.rc; "
      // Taken before the first one ends: its Exit writes both files.
      "cp " + home.path() + "Quobran.ini " + home.path() + "after.ini; cp " + home.path() + "Quobran.log " + home.path() +
      "after.log; kill $first; wait $first 2>/dev/null; true";
  testing_support::WriteFile(home.path() + "two.sh", script);
  // Both instances run inside one shared namespace, so the second sees the first's marker.
  ASSERT_EQ(Shell("unshare --net bash " + home.path() + "two.sh >/dev/null 2>&1"), 0);
  // The second instance ends with code 0, within the 20 s timeout.
  EXPECT_EQ(testing_support::ReadFile(home.path() + "second.rc"), "0\n");
  // A non-empty settings file makes the before/after comparison mean something.
  EXPECT_FALSE(testing_support::ReadFile(home.path() + "before.ini").empty());
  EXPECT_EQ(testing_support::ReadFile(home.path() + "before.ini"), testing_support::ReadFile(home.path() + "after.ini"));
  EXPECT_EQ(testing_support::ReadFile(home.path() + "before.log"), testing_support::ReadFile(home.path() + "after.log"));
}

// The system's request to end runs the Exit sequence: the exit line, then the engine's last line,
// and a plain exit.
TEST(QuobranWindow, AStopSignalRunsTheExitSequence) {
  const std::string missing = Why();
  if (!missing.empty()) GTEST_SKIP() << missing;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir home;
    const std::string log = home.path() + "Quobran.log";
    QuobranProcess quobran({"QT_QPA_PLATFORM=offscreen", "QUOBRAN_HOME=" + home.path(), "QUOBRAN_DRIVES=/nonexistent"});
    ASSERT_TRUE(Eventually([&] { return Count(ReadLogEvents(log), "Analyze|Stopped|As need") == 1; }, 60));
    quobran.Signal(signal);
    ASSERT_TRUE(Eventually([&] { return quobran.Ended(); }, 30));
    // Exit code 0, not -1 less the signal, shows the program ended by its own exit sequence rather
    // than by the signal.
    EXPECT_EQ(quobran.ExitCode(), 0);
    const std::vector<std::string> events = ReadLogEvents(log);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(Count(events, "Quobran|Exit|User request"), 1);
    // The exit line is the second to last event; the engine's line follows it.
    EXPECT_EQ(events[events.size() - 2], "Quobran|Exit|User request");
    EXPECT_EQ(events.back(), "Stretch Thread|Termonating|Main Request");
  }
}

TEST(QuobranWindow, APlainUsersEngineThatCannotBeRaisedAgainSaysSoOnce) {
  const std::string missing = Why();
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (Shell("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && command -v runuser >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Xvfb, xdotool and runuser are needed (packages xvfb, xdotool, util-linux)";
  }
  testing_support::TestUser user("about-prio-" + std::to_string(getpid()), "");
  ASSERT_TRUE(user.Created());
  VirtualDisplay display;
  ASSERT_TRUE(display.Ready());
  TempDir home;
  // The plain user must be able to write the log and settings in this folder.
  ASSERT_EQ(Shell("chown " + user.name() + " " + home.path()), 0);
  const std::string& dir = home.path();
  const std::string quobran = "runuser -u " + user.name() + " -- env DISPLAY=" + display.Name() + " QUOBRAN_HOME=" + dir +
                              " QUOBRAN_DRIVES=/nonexistent QT_QPA_PLATFORM=xcb " QUOBRAN_PROGRAM;
  const std::string xdotool = "DISPLAY=" + display.Name() + " xdotool ";
  const std::string window = xdotool + "search --onlyvisible --name '^Quobran$'";
  // Client coordinates of a button's middle.
  const auto click = [&](int x, int y) {
    return window + " mousemove --window %1 " + std::to_string(x) + " " + std::to_string(y) + " click 1 >/dev/null 2>&1; ";
  };
  // Each wait polls ten times a second for up to 10 s. The script goes on even if the condition is
  // never met.
  const auto wait_until = [](const std::string& condition) {
    return "for i in $(seq 100); do " + condition + " && break; sleep 0.1; done; ";
  };
  // Backgound hides the window and lowers the engine; a second quobran's request shows it again.
  const std::string hide_and_show =
      click(462 + 66, 249 + 13) + wait_until("! " + window + " >/dev/null 2>&1") + quobran + " >/dev/null 2>&1; " +
      wait_until(window + " >/dev/null 2>&1") + "sleep 1; ";
  // The script starts the first instance and waits for its analysis line. It hides and shows the
  // window once and records that it is shown. Then it records the highest nice value among the
  // program's threads, hides and shows again, and clicks Exit. It waits up to 30 s for the process
  // to end before killing it.
  const std::string script =
      quobran + " 2>" + dir + "stderr.txt & first=$!; " +
      wait_until("grep -q 'Supposed Save Disk Space' " + dir + "Quobran.log 2>/dev/null") + "sleep 1; " +
      hide_and_show + window + " >/dev/null 2>&1 && echo shown >" + dir + "shown.txt; " +
      // The engine's nice value, the highest among the program's threads.
      "cat /proc/$(pgrep -u " + user.name() + " -x quobran)/task/*/stat | awk '{print $19}' | sort -n | tail -1 >" + dir +
      "nice.txt; " + hide_and_show + click(304 + 145, 462 + 13) +
      "for i in $(seq 300); do kill -0 $first 2>/dev/null || break; sleep 0.1; done; kill $first 2>/dev/null; wait $first; true";
  testing_support::WriteFile(dir + "show.sh", script);
  // The whole script runs in one namespace, so the second quobran started in each hide-and-show
  // reaches the first.
  ASSERT_EQ(Shell("unshare --net bash " + dir + "show.sh >/dev/null 2>&1"), 0);

  EXPECT_EQ(testing_support::ReadFile(dir + "shown.txt"), "shown\n");
  EXPECT_EQ(testing_support::ReadFile(dir + "nice.txt"), "19\n");  // the system kept it low
  const std::string said = testing_support::ReadFile(dir + "stderr.txt");
  const std::string notice = "The engine stays at the lowest priority: raising it again needs administrator rights";
  size_t count = 0;
  // Each search starts one past the last match, so every occurrence of the notice is counted.
  for (size_t at = said.find(notice); at != std::string::npos; at = said.find(notice, at + 1)) ++count;
  // The engine was lowered twice but the notice may appear only once.
  EXPECT_EQ(count, 1u) << said;
  EXPECT_EQ(Count(ReadLogEvents(dir + "Quobran.log"), "Quobran|Exit|User request"), 1);
}

}  // namespace
