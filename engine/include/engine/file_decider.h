#pragma once
#include <string>

#include "platform/directory_reader.h"

namespace engine {

class DScan;

// The per-file step of the folder walk.
class FileDecider {
 public:
  enum class Outcome {
    kExamined,
    // Passed over before examination (unreadable, offline, temporary, preserved system file):
    // the walk goes straight to the next entry.
    kSkipped,
  };
  virtual ~FileDecider() = default;
  virtual Outcome Decide(DScan& scan, const std::string& path, const platform::DirEntry& entry) = 0;
  // The walk is about to decide on the files of `folder` (a path ending in '/'), in listing order,
  // and will likely enter `next_folder` after it (empty: not known).
  virtual void FolderAhead(DScan& scan, const std::string& folder, const std::string& next_folder) {
    (void)scan;
    (void)folder;
    (void)next_folder;
  }
  // The walk left the folder, done or broken off.
  virtual void FolderDone() {}
  // The walk of a pass ended, done or broken off.
  virtual void PassEnded() {}
};

}  // namespace engine
