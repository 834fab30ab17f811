#include "engine/watcher_interval.h"

#include <string>

#include "platform/code_page.h"
#include "shared/ascii_case.h"
#include "shared/path_hash.h"

namespace engine {

int64_t WatcherInterval(const shared::WatcherTable* table, bool use_velnor, std::string_view path) {
  if (!use_velnor || table == nullptr) return 0;
  // One pass lowers the path and computes its path hash; the key is taken from the lowered bytes.
  thread_local std::string lowered;
  lowered.resize(path.size());
  shared::PathHasher hasher;
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = shared::AsciiLower(path[i]);
    lowered[i] = c;
    hasher.Add(static_cast<unsigned char>(c));
  }
  const uint64_t key = shared::WatcherTable::KeyOf(lowered);
  thread_local std::string converted;
  const auto hash = static_cast<int32_t>(platform::InSystemCodePage(lowered, converted) ? shared::PathHash(lowered)
                                                                                         : hasher.Value());
  int64_t interval = 0;
  return table->FindInterval(hash, lowered, key, interval) ? interval : 0;
}

}  // namespace engine
