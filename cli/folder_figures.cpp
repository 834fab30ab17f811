/*
 * Sums per-file figures, as the engine reports them through FileCounted, into per-drive and
 * per-folder totals held in two maps keyed by path, so both come out in path order. Each file goes
 * to the drive of its longest matching mount point, and to the root of its longest matching
 * checked folder and each folder below that root down to the depth given at construction. Folders
 * and Drives copy the maps out, and MostAlreadySaved and MostToGain reorder such a copy for a
 * listing.
 */
#include "folder_figures.h"

#include <algorithm>
#include <string_view>

namespace cli {

namespace {

void AddFile(FigureTotals& totals, const engine::FileFigures& file) {
  totals.files += 1;
  totals.size += file.size;
  totals.on_disk += file.on_disk;
  totals.actual += file.actual;
  totals.gain += file.gain;
}

// The longest of the prefixes that begins `path`, or null; nested checked folders or mounts
// count a file for the innermost one.
const std::string* LongestPrefix(const std::vector<std::string>& prefixes, std::string_view path) {
  const std::string* best = nullptr;
  for (const std::string& prefix : prefixes) {
    // Only a strictly longer prefix replaces the best one, so of two equal prefixes the earlier in
    // the list wins.
    if (path.starts_with(prefix) && (best == nullptr || prefix.size() > best->size())) best = &prefix;
  }
  return best;
}

std::vector<NamedFigures> Listed(const std::map<std::string, FigureTotals>& totals) {
  std::vector<NamedFigures> listed;
  listed.reserve(totals.size());
  for (const auto& [path, figures] : totals) listed.push_back({path, figures});
  return listed;
}

template <class Key>
std::vector<NamedFigures> SortedBy(std::vector<NamedFigures> folders, Key key) {
  std::stable_sort(folders.begin(), folders.end(), [&](const NamedFigures& a, const NamedFigures& b) {
    // Greater-than gives the largest first; stable_sort keeps the incoming path order among equal
    // keys.
    return key(a.totals) > key(b.totals);
  });
  return folders;
}

}  // namespace

FolderFigures::FolderFigures(std::vector<std::string> roots, std::vector<std::string> drives, int depth)
    : roots_(std::move(roots)), drives_(std::move(drives)), depth_(depth) {
  // Checked folders without a file are listed too, with nothing in them.
  for (const std::string& root : roots_) folders_[root];
}

void FolderFigures::FileCounted(const engine::FileFigures& figures) {
  // The drive is counted on its own, so a file under no checked root still counts for its drive.
  if (const std::string* drive = LongestPrefix(drives_, figures.path)) AddFile(drive_totals_[*drive], figures);
  const std::string* root = LongestPrefix(roots_, figures.path);
  if (root == nullptr) return;
  AddFile(folders_[*root], figures);
  // Each step adds the next folder below the root. With root "/home/", depth 2 and path
  // "/home/a/b/c.txt", the file counts for "/home/a/" and then "/home/a/b/". A path such as
  // "/home/x.txt" stops at once.
  size_t end = root->size();
  for (int level = 0; level < depth_; ++level) {
    const size_t slash = figures.path.find('/', end);
    if (slash == std::string_view::npos) break;  // the rest is the file's own name
    end = slash + 1;
    AddFile(folders_[std::string(figures.path.substr(0, end))], figures);
  }
}

std::vector<NamedFigures> FolderFigures::Folders() const { return Listed(folders_); }

std::vector<NamedFigures> FolderFigures::Drives() const { return Listed(drive_totals_); }

std::vector<NamedFigures> MostAlreadySaved(std::vector<NamedFigures> folders) {
  return SortedBy(std::move(folders), [](const FigureTotals& t) { return t.AlreadySaved(); });
}

std::vector<NamedFigures> MostToGain(std::vector<NamedFigures> folders) {
  return SortedBy(std::move(folders), [](const FigureTotals& t) { return t.gain; });
}

}  // namespace cli
