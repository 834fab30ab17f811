#include "compressor/watcher_data.h"

#include <atomic>

#include "shared/use_data_file.h"
#include "shared/use_data_format.h"

namespace compressor {

shared::WatcherTable LoadWatcherData(const std::string& program_directory) {
  shared::WatcherTable table;
  // Rows are added as the records come, so the inflated file is never held whole beside them.
  const shared::UseDataOutcome outcome = shared::ReadUseRecords(
      program_directory + shared::kUseDataFileName,
      [&table](const shared::UseRecord& record) { table.AddRow(record.Path, record.PathHash, record.MeanInterval); });
  // Damage found at the end of the stream undoes the rows read before it.
  if (!outcome.tagged) return shared::WatcherTable{};
  return table;
}

void WatcherData::LoadOnce() {
  if (table_) return;
  table_ = std::make_unique<const shared::WatcherTable>(LoadWatcherData(program_directory_));
}

}  // namespace compressor
