/*
 * Turns text such as "zstd:3" into a CompressionChoice and names algorithms back. A fixed table
 * pairs each of three algorithms with its name and highest level. ParseCompressionChoice splits
 * the text at its first colon, ParseAlgorithm matches the name while ignoring ASCII case, and
 * ParseLevel checks the level against that row's bound. On failure `error` gets a message and the
 * output stays untouched.
 */
#include "platform/compression_choice.h"

#include <array>
#include <charconv>

namespace platform {

namespace {

struct AlgorithmRow {
  CompressionAlgorithm algorithm;
  std::string_view name;
  int max_level;  // 0: no level can be chosen
};

// The levels btrfs accepts for each algorithm.
constexpr std::array<AlgorithmRow, 3> kAlgorithms = {{
    {CompressionAlgorithm::kZstd, "zstd", 15},
    {CompressionAlgorithm::kLzo, "lzo", 0},
    {CompressionAlgorithm::kZlib, "zlib", 9},
}};

const AlgorithmRow& RowOf(CompressionAlgorithm algorithm) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (row.algorithm == algorithm) return row;
  }
  // A value outside the table falls back to the zstd row.
  return kAlgorithms[0];
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only A-Z are folded; any other byte must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view AlgorithmName(CompressionAlgorithm algorithm) { return RowOf(algorithm).name; }

bool ParseAlgorithm(std::string_view name, CompressionAlgorithm& algorithm, std::string& error) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (SameIgnoringCase(name, row.name)) {
      algorithm = row.algorithm;
      return true;
    }
  }
  error = "unknown compression algorithm \"" + std::string(name) + "\" (zstd, lzo or zlib)";
  return false;
}

bool ParseLevel(CompressionAlgorithm algorithm, std::string_view level, int8_t& parsed, std::string& error) {
  const AlgorithmRow& row = RowOf(algorithm);
  int value = 0;
  const auto [end, status] = std::from_chars(level.data(), level.data() + level.size(), value);
  // The number is parsed first, but lzo refuses any level text, even an empty one.
  if (row.max_level == 0) {
    error = std::string(row.name) + " has no compression levels";
    return false;
  }
  // For zstd, "3x" fails the end check, "0" and "16" fail the range, and "+3" fails from_chars.
  if (level.empty() || status != std::errc() || end != level.data() + level.size() || value < 1 ||
      value > row.max_level) {
    error = "compression level \"" + std::string(level) + "\" out of range for " + std::string(row.name) + " (1-" +
            std::to_string(row.max_level) + ")";
    return false;
  }
  parsed = static_cast<int8_t>(value);
  return true;
}

bool ParseCompressionChoice(std::string_view text, CompressionChoice& choice, std::string& error) {
  // Without a colon, substr takes the whole text and the level stays 0; "zstd:" passes an empty
  // level, which is refused.
  const size_t colon = text.find(':');
  CompressionChoice parsed;
  if (!ParseAlgorithm(text.substr(0, colon), parsed.algorithm, error)) return false;
  if (colon != std::string_view::npos && !ParseLevel(parsed.algorithm, text.substr(colon + 1), parsed.level, error)) {
    return false;
  }
  // Written only once both parts pass.
  choice = parsed;
  return true;
}

}  // namespace platform
