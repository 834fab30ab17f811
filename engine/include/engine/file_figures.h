#pragma once
#include <cstdint>
#include <string_view>

namespace engine {

// One counted file's share of the pass totals, in bytes.
struct FileFigures {
  std::string_view path;
  int64_t size = 0;
  int64_t on_disk = 0;  // the size rounded up to clusters
  int64_t actual = 0;   // the clusters it took when it was met
  int64_t gain = 0;     // what it added to SavedSpace: saved in a stretch, supposed in an analysis
};

// Told of every file the totals count, on the engine's thread, after its decision; must not block.
class FileFiguresListener {
 public:
  virtual ~FileFiguresListener() = default;
  virtual void FileCounted(const FileFigures& figures) = 0;
};

// What a stretch pass does to the files it meets: the usual judgement, or a return of every
// compressed file to plain extents and nothing else.
enum class StretchAction { kJudge, kDecompressAll };

}  // namespace engine
