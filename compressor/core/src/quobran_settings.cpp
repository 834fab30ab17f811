/*
 * Reads and writes the settings profile: engine options, extra extensions, compression choice,
 * checkbox states and window placement. Each overload that takes a path reads the profile and
 * hands it to the overload that takes a Profile. LoadSettings sets OptionsPanel::LoadingSettings
 * while it checks the stored boxes, so their handlers neither apply nor save, and SaveSettings
 * refuses to write while that flag is set.
 */
#include "compressor/quobran_settings.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "engine/extra_extensions.h"
#include "shared/settings_file.h"

namespace compressor {

engine::Options ReadEngineOptions(const std::string& path) { return ReadEngineOptions(shared::ReadProfile(path)); }

engine::Options ReadEngineOptions(const shared::Profile& profile) {
  engine::Options options;
  for (const engine::OptionRow& row : engine::kOptionRows) {
    // Any nonzero stored integer is true; a missing key takes the row's default.
    options.*row.field = profile.GetInt(kMainSection, row.key, row.default_value ? 1 : 0) != 0;
  }
  return options;
}

std::vector<std::string> ReadExtraExtensions(const std::string& path) {
  return ReadExtraExtensions(shared::ReadProfile(path));
}

std::vector<std::string> ReadExtraExtensions(const shared::Profile& profile) {
  const std::optional<std::string> stored = profile.Get(engine::kSmartFileSection, engine::kExtraExtensionsKey);
  // Only a missing key falls back to the default list; a present empty value is parsed as stored.
  return engine::ParseExtensionList(stored ? *stored : engine::kDefaultExtraExtensions);
}

platform::CompressionChoice ReadCompressionChoice(const std::string& path, std::string& warning) {
  return ReadCompressionChoice(shared::ReadProfile(path), warning);
}

platform::CompressionChoice ReadCompressionChoice(const shared::Profile& profile, std::string& warning) {
  platform::CompressionChoice choice;
  const std::optional<std::string> algorithm = profile.Get(kMainSection, "Algorithm");
  // An unparsable algorithm returns the default choice at once, and the stored level is then
  // ignored.
  if (algorithm && !platform::ParseAlgorithm(*algorithm, choice.algorithm, warning)) {
    warning += "; using zstd";
    return choice;
  }
  const std::optional<std::string> level = profile.Get(kMainSection, "Level");
  // An empty level is none chosen.
  if (level && !level->empty() && !platform::ParseLevel(choice.algorithm, *level, choice.level, warning)) {
    // The parsed algorithm is kept with the choice's default level.
    warning += "; using the default level";
  }
  return choice;
}

WindowPlacement LoadSettings(OptionsPanel& options, const std::string& path, const WindowRect& current,
                             int screen_width, int screen_height) {
  // Set before any SetChecked, so the raised handlers skip applying and saving.
  options.LoadingSettings = true;
  const shared::Profile profile = shared::ReadProfile(path);
  // Written order: the eleven options first (cb1 ... cb5, cb6, cb7, cb8, cb9, cb10, cb11).
  for (const OptionBoxDesign& design : kOptionBoxes) {
    // A missing key falls back to the box's default.
    const int32_t stored = profile.GetInt(kMainSection, SettingsKey(design), DefaultChecked(design) ? 1 : 0);
    options.SetChecked(design.box, stored != 0);
  }
  WindowRect stored;
  // Missing coordinates keep the current window's values.
  stored.left = profile.GetInt(kMainSection, "WinX", current.left);
  stored.top = profile.GetInt(kMainSection, "WinY", current.top);
  stored.width = profile.GetInt(kMainSection, "WinW", current.width);
  stored.height = profile.GetInt(kMainSection, "WinH", current.height);

  WindowPlacement placement;
  // Restores only with cb7 checked and the top-left corner strictly inside the screen less a
  // 10-pixel margin. On a 1920-wide screen, left 1 through 1909 passes, while 0 or 1910 does not.
  placement.restore = options.Checked(Box::cb7) && stored.left > 0 && stored.left < screen_width - 10 &&
                      stored.top > 0 && stored.top < screen_height - 10;
  if (placement.restore) {
    placement.rect = stored;
    // The restored size is raised to at least the minimum outer size.
    placement.rect.width = std::max(stored.width, kMinOuterWidth);
    placement.rect.height = std::max(stored.height, kMinOuterHeight);
  }
  options.LoadingSettings = false;
  return placement;
}

bool SaveSettings(const OptionsPanel& options, const std::string& path, const WindowRect& current) {
  // Returns false without writing while a load is in progress.
  if (options.LoadingSettings) return false;
  std::vector<std::pair<std::string, std::string>> values;
  for (const OptionBoxDesign& design : kOptionBoxes) {
    // "1" and "0" match the nonzero test LoadSettings applies when reading.
    values.emplace_back(SettingsKey(design), options.Checked(design.box) ? "1" : "0");
  }
  values.emplace_back("WinX", std::to_string(current.left));
  values.emplace_back("WinY", std::to_string(current.top));
  values.emplace_back("WinW", std::to_string(current.width));
  values.emplace_back("WinH", std::to_string(current.height));
  return shared::WriteProfile(path, kMainSection, values);
}

}  // namespace compressor
