#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/file_figures.h"

namespace cli {

// The sums of the files under one folder or drive, in bytes.
struct FigureTotals {
  int64_t files = 0;
  int64_t size = 0;
  int64_t on_disk = 0;
  int64_t actual = 0;
  int64_t gain = 0;  // saved by the pass, or supposed to be saved by an analysis
  int64_t AlreadySaved() const { return on_disk - actual; }
  friend bool operator==(const FigureTotals&, const FigureTotals&) = default;
};

struct NamedFigures {
  std::string path;  // with a trailing '/'
  FigureTotals totals;
  friend bool operator==(const NamedFigures&, const NamedFigures&) = default;
};

// Sums the engine's per-file figures by the folders and the drives that hold the files. Called on
// the engine's thread only; read once the engine has ended.
class FolderFigures final : public engine::FileFiguresListener {
 public:
  // `roots` are the checked folders and `drives` the mount points, each with a trailing '/'. A
  // file counts for its root and for each folder down to `depth` levels below it.
  FolderFigures(std::vector<std::string> roots, std::vector<std::string> drives, int depth);

  void FileCounted(const engine::FileFigures& figures) override;

  // The roots and the folders below them, in path order.
  std::vector<NamedFigures> Folders() const;
  // The drives that held counted files, in path order.
  std::vector<NamedFigures> Drives() const;

 private:
  std::vector<std::string> roots_;
  std::vector<std::string> drives_;
  int depth_;
  std::map<std::string, FigureTotals> folders_;
  std::map<std::string, FigureTotals> drive_totals_;
};

// Sorted for a listing: the most first, ties in path order.
std::vector<NamedFigures> MostAlreadySaved(std::vector<NamedFigures> folders);
std::vector<NamedFigures> MostToGain(std::vector<NamedFigures> folders);

}  // namespace cli
