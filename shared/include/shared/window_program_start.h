#pragma once
// What a window program settles before it makes its QApplication: Qt aborts without a display,
// so --help, --version and the want of a display are answered here, on the terminal.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shared {

enum class WindowProgramStart { kRun, kUsage, kVersion, kNoDisplay };

// `environment` answers a variable's value, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// A display is $DISPLAY or $WAYLAND_DISPLAY, or a Qt platform chosen (QT_QPA_PLATFORM or
// -platform) that needs neither, such as offscreen.
WindowProgramStart DecideWindowProgramStart(const std::vector<std::string>& arguments,
                                            const EnvironmentLookup& environment);

// The process environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

// For kUsage, kVersion and kNoDisplay: prints what the case asks for and returns the exit code
// (0, 0, 1); for kRun nothing. `usage` ends with a newline.
std::optional<int> AnswerWithoutWindow(const char* program, const char* usage, int argc, char** argv);

}  // namespace shared
