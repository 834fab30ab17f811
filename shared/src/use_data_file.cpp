#include "shared/use_data_file.h"

#include "platform/data_file.h"

namespace shared {

UseDataOutcome DecodeUseRecords(std::string_view file_bytes, const UseRecordSink& take, size_t max_bytes) {
  UseDataOutcome outcome;
  outcome.source = UseDataSource::kRead;
  UseDataInflater inflater(file_bytes, max_bytes);
  // Inflated bytes not handed on yet: the header until it is checked, then a record cut by the
  // end of a piece.
  std::string pending;
  bool header_read = false;
  bool foreign = false;
  while (inflater.Next(pending)) {
    if (foreign) {
      // Read on to the end all the same, so the outcome tells how the stream ended.
      pending.clear();
      continue;
    }
    size_t at = 0;
    if (!header_read) {
      if (pending.size() < kHeaderSize) continue;
      header_read = true;
      if (!HasFormatTag(pending)) {
        foreign = true;
        pending.clear();
        continue;
      }
      at = kHeaderSize;
    }
    UseRecord record;
    while (ReadUseRecordAt(pending, at, record)) {
      take(record);
      at += UseRecordSize(record.Path.size());
    }
    pending.erase(0, at);
  }
  outcome.end = inflater.End();
  outcome.tagged = outcome.end != StreamEnd::kInvalid && header_read && !foreign;
  outcome.dropped_tail = outcome.tagged ? pending.size() : 0;
  return outcome;
}

UseDataOutcome ReadUseRecords(const std::string& path, const UseRecordSink& take, size_t max_bytes) {
  std::string bytes;
  // A file larger than the bound is not one the watcher wrote: its first bytes read as a cut stream.
  const platform::FileRead read = platform::ReadWholeFile(path, max_bytes, bytes);
  if (read != platform::FileRead::kRead) {
    UseDataOutcome outcome;
    outcome.source = read == platform::FileRead::kMissing ? UseDataSource::kMissing : UseDataSource::kUnreadable;
    return outcome;
  }
  return DecodeUseRecords(bytes, take, max_bytes);
}

namespace {

UseData Gathered(const UseDataOutcome& outcome, std::string records) {
  UseData data;
  static_cast<UseDataOutcome&>(data) = outcome;
  data.content = std::move(records);
  if (!outcome.tagged) data.content.resize(kHeaderSize);
  return data;
}

}  // namespace

UseData DecodeUseData(std::string_view file_bytes, size_t max_bytes) {
  std::string content = LoneHeader();
  const UseDataOutcome outcome =
      DecodeUseRecords(file_bytes, [&](const UseRecord& record) { AppendUseRecord(content, record); }, max_bytes);
  return Gathered(outcome, std::move(content));
}

UseData ReadUseData(const std::string& path, size_t max_bytes, size_t reserve) {
  std::string content = LoneHeader();
  // Address space only: pages are taken as the records fill them.
  content.reserve(reserve);
  const UseDataOutcome outcome =
      ReadUseRecords(path, [&](const UseRecord& record) { AppendUseRecord(content, record); }, max_bytes);
  return Gathered(outcome, std::move(content));
}

}  // namespace shared
