#include "watcher/least_recently_used.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "shared/use_data_format.h"

namespace watcher {

namespace {

// The bytes of the records last used at `latest` or earlier.
size_t BytesUsedUpTo(const std::string& content, int64_t latest) {
  size_t bytes = 0;
  shared::UseRecordReader reader(content);
  shared::UseRecord record;
  while (reader.Next(record)) {
    if (record.LastUse <= latest) bytes += shared::UseRecordSize(record.Path.size());
  }
  return bytes;
}

}  // namespace

void DropLeastRecentlyUsed(std::string& content, size_t limit) {
  if (content.size() <= limit) return;
  if (limit < shared::kHeaderSize) {
    content.resize(shared::kHeaderSize);
    return;
  }
  const size_t excess = content.size() - limit;
  // The lowest LastUse at which the records used up to then cover the excess. A pass over the
  // records per step keeps this free of any per-record memory; it runs only at the bound.
  int64_t low = std::numeric_limits<int64_t>::min();
  int64_t high = std::numeric_limits<int64_t>::max();
  while (low < high) {
    const int64_t middle = (low & high) + ((low ^ high) >> 1);  // floor of the mean, no overflow
    if (BytesUsedUpTo(content, middle) >= excess) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  const int64_t cutoff = low;
  const size_t older = cutoff == std::numeric_limits<int64_t>::min() ? 0 : BytesUsedUpTo(content, cutoff - 1);
  size_t still = excess - older;  // to drop among the records last used at the cutoff, in file order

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
