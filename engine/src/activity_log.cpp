#include "engine/activity_log.h"

#include <cstdio>

#include "shared/escaped_text.h"

namespace engine {

namespace {

constexpr std::string_view kAppendSeparator = "\r\n\r\n***\r\n";
constexpr std::string_view kNewLogSeparator = "***\r\n";

}  // namespace

std::unique_ptr<ActivityLog> ActivityLog::Open(const platform::ProgramFolder& folder, const std::string& name,
                                               bool clear_on_start, const platform::Clock& clock,
                                               uint64_t rotation_bytes) {
  std::string_view separator = kAppendSeparator;
  platform::ProgramFile file;
  if (!clear_on_start) {
    file = folder.Open(name, platform::FileAccess::kAppend);
    if (file.Valid() && file.Size() > rotation_bytes) {
      // Renamed over, never opened: whatever lies under the old generation's name is replaced
      // itself. Where even that fails (a folder there), the log grows on: its history is worth
      // more than the bound.
      if (folder.Rename(name, name + ".1")) file = platform::ProgramFile();
    }
  }
  if (!file.Valid()) {
    separator = kNewLogSeparator;
    file = folder.Open(name, platform::FileAccess::kAppendEmptied);
  }
  file.Write(separator);
  return std::unique_ptr<ActivityLog>(new ActivityLog(std::move(file), clock));
}

std::unique_ptr<ActivityLog> ActivityLog::Open(const std::string& path, bool clear_on_start,
                                               const platform::Clock& clock) {
  std::string name;
  const platform::ProgramFolder folder = platform::ProgramFolder::Containing(path, name);
  return Open(folder, name, clear_on_start, clock);
}

void ActivityLog::WriteLog(std::string_view action, std::string_view object,
                           std::string_view reason) const {
  // One call, so the line lands whole at the end; a failed or short write is lost, as lines are.
  file_.Write(FormatLogLine(clock_.LocalNow(), action, object, reason));
}

std::string FormatLogLine(const platform::LocalDateTime& when, std::string_view action,
                          std::string_view object, std::string_view reason) {
  char stamp[80];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d\t", when.year, when.month,
                when.day, when.hour, when.minute, when.second);
  std::string line(stamp);
  line += shared::EscapedText(action);
  line += '\t';
  line += shared::EscapedText(object);
  line += '\t';
  line += shared::EscapedText(reason);
  line += "\r\n";
  return line;
}

}  // namespace engine
