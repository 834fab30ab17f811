/*
 * Splits a path at its last separator into the folder, kept with that separator, and the name; a
 * bare name gets folder ".".
 */
#include "platform/program_folder.h"

#include "platform/path_form.h"

namespace platform {

ProgramFolder ProgramFolder::Containing(const std::string& file_path, std::string& name) {
  const size_t slash = file_path.find_last_of(kPathSeparators);
  name = file_path.substr(slash == std::string::npos ? 0 : slash + 1);
  return ProgramFolder(slash == std::string::npos ? "." : file_path.substr(0, slash + 1));
}

}  // namespace platform
