#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/program_folder.h"

namespace engine {

inline constexpr const char* kLogFileName = "Quobran.log";
// A log grown past this at start-up is kept as Quobran.log.1 (one generation) and a new one begun.
inline constexpr uint64_t kLogRotationBytes = uint64_t{16} << 20;

// Quobran.log: one tab-separated, time-stamped line per event, shared by the window and the engine.
// Every line goes out in one append write, so lines of the two threads never mix.
class ActivityLog {
 public:
  // Opens the log for appending, or creates it anew when asked or when it cannot be opened, and
  // writes the run separator. A log that can be neither opened nor created still gives an object:
  // its writes do nothing, and the program runs on without a word; so does a link, FIFO, device
  // or folder under the name, which is never opened.
  static std::unique_ptr<ActivityLog> Open(const platform::ProgramFolder& folder, const std::string& name,
                                           bool clear_on_start, const platform::Clock& clock,
                                           uint64_t rotation_bytes = kLogRotationBytes);
  // The same for a path whose folder holds no link.
  static std::unique_ptr<ActivityLog> Open(const std::string& path, bool clear_on_start,
                                           const platform::Clock& clock);

  void WriteLog(std::string_view action, std::string_view object, std::string_view reason) const;
  bool Valid() const { return file_.Valid(); }

 private:
  ActivityLog(platform::ProgramFile file, const platform::Clock& clock) : file_(std::move(file)), clock_(clock) {}

  platform::ProgramFile file_;
  const platform::Clock& clock_;
};

// Each field is written escaped (shared::EscapedText): a file name holding tabs or line ends
// never breaks its line or shifts the columns, and each line reads back to one name.
std::string FormatLogLine(const platform::LocalDateTime& when, std::string_view action,
                          std::string_view object, std::string_view reason);

}  // namespace engine
