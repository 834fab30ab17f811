#include "engine/watcher_interval.h"

namespace engine {

int64_t WatcherInterval(const shared::WatcherTable* table, bool use_velnor, std::string_view path) {
  if (!use_velnor || table == nullptr) return 0;
  int64_t interval = 0;
  return table->FindInterval(path, interval) ? interval : 0;
}

}  // namespace engine
