#include "engine/path_list.h"

namespace engine {

void PathList::push_back(std::string_view path) {
  size_t split = path.size();
  while (split > 0 && path[split - 1] != '/' && path[split - 1] != '\\') --split;
  const std::string_view folder = path.substr(0, split);
  const std::string_view name = path.substr(split);
  if (folders_.empty() || folders_.back() != folder) folders_.emplace_back(folder);
  entries_.push_back({static_cast<uint32_t>(folders_.size() - 1), static_cast<uint32_t>(name.size()), names_.size()});
  names_.append(name);
}

void PathList::clear() {
  // Given back, not only emptied: a pass over a large disk must not keep its list's room.
  folders_ = {};
  names_ = {};
  entries_ = {};
}

std::string PathList::at(size_t index) const {
  const Entry& entry = entries_.at(index);
  std::string path = folders_[entry.folder];
  path.append(names_, entry.name_start, entry.name_length);
  return path;
}

}  // namespace engine
