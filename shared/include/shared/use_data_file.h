#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "shared/use_data_format.h"
#include "shared/use_data_stream.h"

namespace shared {

enum class UseDataSource { kRead, kMissing, kUnreadable };

// How reading a use data file went.
struct UseDataOutcome {
  UseDataSource source = UseDataSource::kMissing;
  StreamEnd end = StreamEnd::kInvalid;
  // The inflated data began with the format tag and the stream was not damaged. When false, no
  // record counts, also none that was handed on before the damage showed.
  bool tagged = false;
  size_t dropped_tail = 0;  // bytes after the last whole record, left out

  // The file held a complete stream of our format with no partial record.
  bool Whole() const { return source == UseDataSource::kRead && end == StreamEnd::kComplete && tagged && dropped_tail == 0; }
};

// Takes each whole record as it is read; its path views bytes that are gone after the call.
using UseRecordSink = std::function<void(const UseRecord&)>;

// The steps both programs take with the bytes of a use data file: inflate (bounded, piece by
// piece), check the header, hand on each whole record in file order. What is held meanwhile is
// one piece and at most one record's bytes, whatever the file inflates to.
UseDataOutcome DecodeUseRecords(std::string_view file_bytes, const UseRecordSink& take,
                                size_t max_bytes = kMaxUseDataBytes);

// Reads the file at `path` without following a link and decodes it as above.
UseDataOutcome ReadUseRecords(const std::string& path, const UseRecordSink& take,
                              size_t max_bytes = kMaxUseDataBytes);

struct UseData : UseDataOutcome {
  // The header and every whole record, ready for UseRecordReader. A lone header where the file is
  // missing or unreadable, not a zlib stream, or of another format.
  std::string content;
};

// The same, gathered into one buffer. ReadUseData keeps room for `reserve` bytes in the content,
// so a caller that appends up to there never has it moved (and copied) while it grows.
UseData DecodeUseData(std::string_view file_bytes, size_t max_bytes = kMaxUseDataBytes);
UseData ReadUseData(const std::string& path, size_t max_bytes = kMaxUseDataBytes, size_t reserve = 0);

}  // namespace shared
