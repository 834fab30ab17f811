// The three programs as real processes, without a display: --version and --help answer, and the
// window programs say in one line that they need a display instead of aborting inside Qt.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_process.h"
#include "shared/version.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;

struct Program {
  const char* name;
  const char* path;
  // Only programs marked as window programs must refuse to start without a display.
  bool window;
};

// The CLI is always tested. The two window programs are added only when the build defines
// QUOBRAN_PROGRAM.
std::vector<Program> Programs() {
  std::vector<Program> programs{{"quobran-cli", QUOBRAN_CLI, false}};
#ifdef QUOBRAN_PROGRAM
  programs.push_back({"quobran", QUOBRAN_PROGRAM, true});
  programs.push_back({"velnor", VELNOR_PATH, true});
#endif
  return programs;
}

class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared in the test process, so the children it starts find no display to use.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
  }

  // Exit code and everything printed.
  std::pair<int, std::string> Run(const Program& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program.path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The counter gives each run its own output file, so no run reads another's text.
    const std::string output = home_.path() + "output" + std::to_string(++runs_);
    ChildProcess child(argv, {"QUOBRAN_HOME=" + home_.path()}, output);
    const auto code = child.WaitExit(20s);
    // A run killed at the 20 s bound becomes -1000, which equals no expected exit code.
    return {code.value_or(-1000), testing_support::ReadFile(output)};
  }

  testing_support::TempDir home_;
  int runs_ = 0;
};

TEST_F(ProgramStartTest, VersionAndHelpAnswerWithoutADisplay) {
  for (const Program& program : Programs()) {
    const auto [version_code, version] = Run(program, {"--version"});
    EXPECT_EQ(version_code, 0) << program.name;
    EXPECT_EQ(version, std::string(program.name) + " " + shared::kVersion + "\n");
    const auto [help_code, help] = Run(program, {"--help"});
    EXPECT_EQ(help_code, 0) << program.name;
    EXPECT_EQ(help.rfind(std::string("usage: ") + program.name, 0), 0u) << help;
    EXPECT_NE(help.find("--version"), std::string::npos) << program.name;
  }
}

TEST_F(ProgramStartTest, WindowProgramsWithoutADisplaySaySoInOneLine) {
  for (const Program& program : Programs()) {
    if (!program.window) continue;
    // Both with no arguments and with "clear", the program must stop at the display check.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"clear"}}) {
      const auto [code, text] = Run(program, arguments);
      EXPECT_EQ(code, 1) << program.name;
      EXPECT_EQ(text, std::string(program.name) + ": no display ($DISPLAY and $WAYLAND_DISPLAY are unset); see " +
                          program.name + " --help\n");
    }
  }
}

}  // namespace
