#include "watcher/least_recently_used.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "shared/use_data_format.h"

namespace watcher {

namespace {

struct UseAndSize {
  int64_t last_use;
  size_t size;
};

}  // namespace

void DropLeastRecentlyUsed(std::string& content, size_t limit) {
  if (content.size() <= limit) return;
  if (limit < shared::kHeaderSize) {
    content.resize(shared::kHeaderSize);
    return;
  }
  const size_t excess = content.size() - limit;
  // The lowest LastUse at which the records used up to then cover the excess: one pass over the
  // records, then their times in order.
  std::vector<UseAndSize> uses;
  {
    shared::UseRecordReader reader(content);
    shared::UseRecord record;
    while (reader.Next(record)) uses.push_back({record.LastUse, shared::UseRecordSize(record.Path.size())});
  }
  std::sort(uses.begin(), uses.end(), [](const UseAndSize& a, const UseAndSize& b) { return a.last_use < b.last_use; });
  int64_t cutoff = std::numeric_limits<int64_t>::max();
  size_t older = 0;  // bytes of the records last used before the cutoff
  size_t covered = 0;
  for (size_t i = 0; i < uses.size(); ++i) {
    if (i == 0 || uses[i].last_use != uses[i - 1].last_use) older = covered;
    covered += uses[i].size;
    if (covered >= excess) {
      cutoff = uses[i].last_use;
      break;
    }
  }
  uses = {};
  size_t still = excess - std::min(older, excess);  // to drop among the records last used at the cutoff, in file order

  size_t write = shared::kHeaderSize;
  size_t read = shared::kHeaderSize;
  shared::UseRecord record;
  while (shared::ReadUseRecordAt(content, read, record)) {
    const size_t size = shared::UseRecordSize(record.Path.size());
    bool drop = record.LastUse < cutoff;
    if (!drop && record.LastUse == cutoff && still > 0) {
      drop = true;
      still = still > size ? still - size : 0;
    }
    if (!drop) {
      if (write != read) std::memmove(content.data() + write, content.data() + read, size);
      write += size;
    }
    read += size;
  }
  content.resize(write);
}

}  // namespace watcher
