// What quobran and velnor settle before Qt starts: --help, --version, and whether there is a display.
#include <gtest/gtest.h>

#include <map>

#include "shared/window_program_start.h"

namespace {

using shared::WindowProgramStart;

// One case: the arguments, a fake environment, and the decision expected from them.
struct StartCase {
  const char* name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> environment;
  WindowProgramStart expected;
};

// A nonempty DISPLAY or WAYLAND_DISPLAY allows a run, while empty values count as unset. The
// offscreen platform needs no display, but other platforms still do, and -platform overrides
// QT_QPA_PLATFORM.
TEST(WindowProgramStartTest, DecidesFromArgumentsAndEnvironment) {
  const std::vector<StartCase> cases = {
      {"x11 display", {}, {{"DISPLAY", ":0"}}, WindowProgramStart::kRun},
      {"wayland display", {"clear"}, {{"WAYLAND_DISPLAY", "wayland-0"}}, WindowProgramStart::kRun},
      {"nothing set", {}, {}, WindowProgramStart::kNoDisplay},
      {"empty display counts as none", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, WindowProgramStart::kNoDisplay},
      {"offscreen needs no display", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, WindowProgramStart::kRun},
      {"xcb still needs one", {}, {{"QT_QPA_PLATFORM", "xcb"}}, WindowProgramStart::kNoDisplay},
      {"wayland platform still needs one", {}, {{"QT_QPA_PLATFORM", "wayland-egl"}}, WindowProgramStart::kNoDisplay},
      {"platform argument", {"-platform", "offscreen"}, {}, WindowProgramStart::kRun},
      {"platform argument overrides", {"-platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, WindowProgramStart::kNoDisplay},
      {"a trailing -platform names nothing", {"-platform"}, {}, WindowProgramStart::kNoDisplay},
      {"help without display", {"--help"}, {}, WindowProgramStart::kUsage},
      {"short help", {"clear", "-h"}, {{"DISPLAY", ":0"}}, WindowProgramStart::kUsage},
      {"version without display", {"--version"}, {}, WindowProgramStart::kVersion},
      {"the first of help and version wins", {"--version", "--help"}, {}, WindowProgramStart::kVersion},
  };
  for (const StartCase& c : cases) {
    // Returns nullopt for names the case does not set, which keeps "unset" distinct from "set to
    // empty" as the empty-display case needs.
    const auto lookup = [&c](const std::string& name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    // --help, -h and --version are decided before the display check, and whichever of them comes
    // first wins.
    EXPECT_EQ(shared::DecideWindowProgramStart(c.arguments, lookup), c.expected) << c.name;
  }
}

}  // namespace
