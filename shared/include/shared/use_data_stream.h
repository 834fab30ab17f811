#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

// The use data file is one zlib stream (RFC 1950) made by deflate at level 9 with a 15-bit window,
// memory level 8 and the default strategy. Both programs read it back with zlib: no other deflate
// implementation may stand in, or the bytes on disk would differ.

enum class StreamEnd {
  kComplete,  // the stream ended with its checksum
  kCut,       // the input ran out first: what was decoded up to there
  kCapped,    // it would inflate past the bound: the first `max_bytes` bytes
  kInvalid,   // not a zlib stream, or damaged: nothing
};

// Inflates a stream piece by piece, so a reader holds one piece at a time rather than the whole.
// Never more than `max_bytes` in all; bytes after the end of the stream are ignored.
class UseDataInflater {
 public:
  UseDataInflater(std::string_view stream, size_t max_bytes);
  ~UseDataInflater();
  UseDataInflater(const UseDataInflater&) = delete;
  UseDataInflater& operator=(const UseDataInflater&) = delete;

  // Appends the next at most 100,000 inflated bytes to `out`; false once the stream has ended, with
  // nothing appended. Damage can show after many good pieces: only End() tells whether they count.
  bool Next(std::string& out);
  // How the stream ended; meaningful once Next has returned false.
  StreamEnd End() const { return end_; }

 private:
  struct Zlib;
  std::unique_ptr<Zlib> zlib_;
  size_t left_;  // how many more bytes may come out
  bool done_ = false;
  StreamEnd end_ = StreamEnd::kInvalid;
};

struct Inflated {
  std::string bytes;
  StreamEnd end = StreamEnd::kInvalid;
};

// The whole inflated stream at once (for small data and tests; readers of the file use
// UseDataInflater).
Inflated InflateUseData(std::string_view stream, size_t max_bytes);

// Nothing when zlib cannot get the memory.
std::optional<std::string> DeflateUseData(std::string_view content);

}  // namespace shared
