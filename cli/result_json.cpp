#include "result_json.h"

#include <nlohmann/json.hpp>

#include "platform/change_outcome.h"

namespace cli {

namespace {

// Kept in the order written, totals first, so a reader finds them where the text has them.
using json = nlohmann::ordered_json;

constexpr int64_t kMebibyte = 1048576;

// An analysis that tried no file knows no saving under a mebibyte; the text says "Unknown".
json SavedSpace(const compressor::RunResult& result) {
  if (result.stretch || result.TryFile || result.SavedSpace >= kMebibyte) return result.SavedSpace;
  return nullptr;
}

json Totals(const FigureTotals& totals) {
  return {{"files", totals.files},          {"size", totals.size},
          {"size_on_disk", totals.on_disk}, {"real_size_on_disk", totals.actual},
          {"already_saved", totals.AlreadySaved()}, {"gain", totals.gain}};
}

json Listed(const std::vector<NamedFigures>& places) {
  json listed = json::array();
  for (const NamedFigures& place : places) {
    json entry = Totals(place.totals);
    entry["path"] = place.path;
    listed.push_back(std::move(entry));
  }
  return listed;
}

// Machine names of the causes; the text names them in words.
constexpr const char* kCauseKeys[platform::kRefusalCauseCount] = {
    "no_room", "not_writable", "open_elsewhere", "shared", "no_copy_on_write", "compressed_again",
    "not_supported", "other"};

// The files a pass left unchanged, by cause; causes that did not occur are left out.
json UnchangedByCause(const compressor::RunResult& result) {
  json causes = json::object();
  for (int cause = 0; cause < platform::kRefusalCauseCount; ++cause) {
    const int64_t count = result.RefusedChanges[static_cast<size_t>(cause)];
    if (count != 0) causes[kCauseKeys[cause]] = count;
  }
  return causes;
}

// A figure built on a size that could not be measured is unknown (null), never a false number.
json Unless(bool unknown, int64_t value) { return unknown ? json(nullptr) : json(value); }

}  // namespace

std::string FormatResultJson(const compressor::RunResult& result, bool interrupted,
                             const std::vector<NamedFigures>& drives, const std::vector<NamedFigures>& folders) {
  const json document = {
      {"pass", result.stretch ? "stretch" : "analysis"},
      {"interrupted", interrupted},
      {"totals",
       {{"files", result.AllFilesCount},
        {"compressed_files", result.CompressedFilesCount},
        {"size", result.AllFilesSize},
        {"size_on_disk", result.FilesSizeOnDisk},
        {"real_size_on_disk", Unless(result.RealSizeUnknown, result.RealFilesSizeOnDisk)},
        {"already_saved", Unless(result.RealSizeUnknown, result.FilesSizeOnDisk - result.RealFilesSizeOnDisk)},
        {result.stretch ? "saved" : "supposed_saved", result.SavingUnknown ? json(nullptr) : SavedSpace(result)}}},
      {"drives", Listed(drives)},
      {"folders", Listed(folders)},
      {"unchanged_by_cause", UnchangedByCause(result)},
  };
  // Replaced rather than refused: a file name need not be UTF-8.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace cli
