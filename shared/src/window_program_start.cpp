/*
 * Decides, before any window is made, whether a windowed program should run, print its usage or
 * version, or stop because no display is available. DecideWindowProgramStart first looks for a
 * help or version word among the arguments and only then asks HasDisplay. HasDisplay reads the
 * environment through the lookup it is given, so tests can pass their own. AnswerWithoutWindow
 * supplies the real process environment and prints the outcome. It returns an exit code, or
 * nullopt when the caller should go on and open its window.
 */
#include "shared/window_program_start.h"

#include <cstdio>
#include <cstdlib>

#include "shared/version.h"

namespace shared {

namespace {

bool PlatformNeedsDisplay(const std::string& platform) {
  // rfind from position 0 is a prefix test, so "xcb", "xcb:x" and "wayland-egl" all count as
  // platforms that need a display.
  return platform.rfind("xcb", 0) == 0 || platform.rfind("wayland", 0) == 0;
}

bool HasDisplay(const std::vector<std::string>& arguments, const EnvironmentLookup& environment) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const auto value = environment(name);
    if (value && !value->empty()) return true;
  }
  std::optional<std::string> platform = environment("QT_QPA_PLATFORM");
  // The bound i + 1 < size skips a trailing "-platform" that has no value. The last flag pair wins
  // over QT_QPA_PLATFORM.
  for (size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-platform" || arguments[i] == "--platform") platform = arguments[i + 1];
  }
  // For example, QT_QPA_PLATFORM=offscreen with neither display variable set gives true. An unset
  // or empty platform, or "xcb", gives false.
  return platform && !platform->empty() && !PlatformNeedsDisplay(*platform);
}

}  // namespace

WindowProgramStart DecideWindowProgramStart(const std::vector<std::string>& arguments,
                                            const EnvironmentLookup& environment) {
  for (const std::string& word : arguments) {
    if (word == "--help" || word == "-h") return WindowProgramStart::kUsage;
    if (word == "--version") return WindowProgramStart::kVersion;
  }
  return HasDisplay(arguments, environment) ? WindowProgramStart::kRun : WindowProgramStart::kNoDisplay;
}

std::optional<std::string> ProcessEnvironment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<int> AnswerWithoutWindow(const char* program, const char* usage, int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  switch (DecideWindowProgramStart(arguments, ProcessEnvironment)) {
    case WindowProgramStart::kRun:
      return std::nullopt;
    case WindowProgramStart::kUsage:
      std::fputs(usage, stdout);
      return 0;
    case WindowProgramStart::kVersion:
      std::printf("%s %s\n", program, kVersion);
      return 0;
    case WindowProgramStart::kNoDisplay:
      std::fprintf(stderr, "%s: no display ($DISPLAY and $WAYLAND_DISPLAY are unset); see %s --help\n", program,
                   program);
      return 1;
  }
  return 1;
}

}  // namespace shared
