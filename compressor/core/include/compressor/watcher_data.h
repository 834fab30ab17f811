#pragma once
#include <memory>
#include <string>

#include "shared/watcher_table.h"

namespace compressor {

// The watcher's use data file in `program_directory` (ending with '/') as the engine's table: one
// row per whole record, in file order, with the lookup index built. A missing, unreadable,
// damaged or foreign file gives a table without rows; a cut one the records before the cut.
shared::WatcherTable LoadWatcherData(const std::string& program_directory);

// The watcher table of a run: loaded once, before the engine's first pass, and never reloaded, so
// later saves of the watcher are seen at the next start. It must outlive the engine it is handed
// to.
class WatcherData {
 public:
  explicit WatcherData(std::string program_directory) : program_directory_(std::move(program_directory)) {}

  // Loads the table unless it is loaded already.
  void LoadOnce();
  // Null until loaded.
  const shared::WatcherTable* Table() const { return table_.get(); }

 private:
  std::string program_directory_;
  std::unique_ptr<const shared::WatcherTable> table_;
};

}  // namespace compressor
