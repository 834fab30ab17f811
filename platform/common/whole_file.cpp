#include "platform/data_file.h"

#include "platform/program_folder.h"

namespace platform {

// Whole files go through the program folder's own opening and replacing, on every system.

FileRead ReadWholeFile(const std::string& path, size_t max_bytes, std::string& contents) {
  contents.clear();
  std::string name;
  const ProgramFile file = ProgramFolder::Containing(path, name).Open(name, FileAccess::kRead);
  if (file.State() == FileState::kMissing) return FileRead::kMissing;
  const uint64_t expected = file.Size();
  contents.reserve(expected < max_bytes ? static_cast<size_t>(expected) : max_bytes);
  if (!file.ReadAll(max_bytes, contents)) return FileRead::kUnreadable;
  return FileRead::kRead;
}

bool ReplaceWholeFile(const std::string& path, std::string_view contents) {
  std::string name;
  return ProgramFolder::Containing(path, name).Replace(name, contents);
}

}  // namespace platform
