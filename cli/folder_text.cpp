/*
 * Renders folder totals as two text listings, one sorted by space already saved and one by gain.
 * Each row holds three right-aligned sizes from HumanSize and then the escaped folder path.
 */
#include "folder_text.h"

#include <array>
#include <cstdio>

#include "shared/escaped_text.h"

namespace cli {

namespace {

std::string Row(const std::string& first, const std::string& second, const std::string& third,
                const std::string& folder) {
  std::array<char, 64> columns{};
  // Three 12-wide columns with their spaces take 41 characters plus the terminator, inside the 64
  // bytes.
  std::snprintf(columns.data(), columns.size(), "%12s %12s %12s  ", first.c_str(), second.c_str(), third.c_str());
  return columns.data() + folder + "\n";
}

std::string Listing(const char* title, const std::vector<NamedFigures>& folders, const char* gain_heading) {
  // The heading row goes through Row as well, so its words line up with the figures below.
  std::string text = std::string(title) + "\n" + Row("Saved", gain_heading, "On disk", "Folder");
  for (const NamedFigures& folder : folders) {
    // Folder names are other people's: escaped, so a name holding terminal controls is shown, not obeyed.
    text += Row(HumanSize(folder.totals.AlreadySaved()), HumanSize(folder.totals.gain), HumanSize(folder.totals.actual),
                shared::EscapedText(folder.path));
  }
  return text;
}

}  // namespace

std::string HumanSize(int64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits{"KiB", "MiB", "GiB", "TiB", "PiB"};
  const bool negative = bytes < 0;
  // Unsigned, so the most negative count has a magnitude too.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  const std::string sign = negative ? "-" : "";
  // Below one KiB the count is printed exactly, with no decimal: "512 B".
  if (magnitude < 1024) return sign + std::to_string(magnitude) + " B";
  double value = static_cast<double>(magnitude) / 1024;
  size_t unit = 0;
  // Division stops at PiB, so larger values stay in PiB and can exceed 1024. Example: 1572864
  // bytes gives 1536.0 after the first division and 1.5 after the second, so the result is "1.5
  // MiB".
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, kUnits[unit]);
  return sign + text.data();
}

std::string FormatFolderFiguresText(const std::vector<NamedFigures>& folders, bool stretch) {
  // Either heading names the same gain field: saved during a stretch, to be gained after an
  // analysis.
  const char* gain_heading = stretch ? "Saved now" : "To gain";
  return Listing("Folders by space already saved:", MostAlreadySaved(folders), gain_heading) + "\n" +
         Listing(stretch ? "Folders by space saved now:" : "Folders by space to gain:", MostToGain(folders),
                 gain_heading);
}

}  // namespace cli
