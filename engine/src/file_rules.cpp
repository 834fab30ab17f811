/*
 * Fixed rules on names, extensions, access age and trial ratios that decide whether a file is
 * worth compressing. Names and extensions arrive lowered and are matched as substrings against
 * fixed tables. JudgeUse sorts a file into frequently or seldom used by a watcher interval in days
 * or by age units. TrialPays loosens its ratio bound as the on-disk size grows.
 */
#include "engine/file_rules.h"

#include <array>

namespace engine {

namespace {

constexpr std::array<std::string_view, 4> kSystemFileNames = {"pagefile.sys", "hiberfil.sys", "ntdetect.com", "ntldr"};
constexpr std::array<std::string_view, 16> kPoorlyCompressingExtensions = {
    ".gz",  ".zip", ".rar", ".mp3", ".avi", ".mpeg", ".mp4", ".wma",
    ".wmv", ".ogg", ".jpg", ".jpeg", ".gif", ".sys", ".wxd", ".png"};
constexpr uint32_t kAgeUnitDivisor = 46;
constexpr int64_t kMebibyte = 1048576;
constexpr int64_t kLargeFile = 314572800;  // 300 MiB

// One pass over the text, each needle compared byte by byte until the first difference: a name
// costs a few byte tests instead of a library search per needle.
bool StartsWith(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] != prefix[i]) return false;
  }
  return true;
}

template <size_t N>
bool ContainsAny(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (size_t at = 0; at < text.size(); ++at) {
    for (std::string_view needle : needles) {
      // A substring anywhere counts: the extension ".jpgx" contains ".jpg" and so is poorly
      // compressing.
      if (text[at] == needle.front() && StartsWith(text.substr(at), needle)) return true;
    }
  }
  return false;
}

}  // namespace

int64_t RoundUpToClusters(int64_t size, int64_t cluster_size) {
  // cluster_size must be positive: 5000 with 4096 gives 8192, and 8192 stays 8192.
  const int64_t rounded = size / cluster_size * cluster_size;
  return size % cluster_size != 0 ? rounded + cluster_size : rounded;
}

std::string_view ExtractFileName(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\' && path[start - 1] != ':') --start;
  return path.substr(start);
}

std::string_view ExtractFileExt(std::string_view file_name) {
  const size_t dot = file_name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot);
}

bool IsSystemFileName(std::string_view lowered_name) { return ContainsAny(lowered_name, kSystemFileNames); }

bool HasPoorlyCompressingExtension(std::string_view lowered_extension) {
  return ContainsAny(lowered_extension, kPoorlyCompressingExtensions);
}

uint32_t AgeUnits(platform::FileTime now, platform::FileTime last_access) {
  // Only the high halves count, each divided before subtracting.
  return now.high / kAgeUnitDivisor - last_access.high / kAgeUnitDivisor;
}

int64_t UseDays(int64_t interval_seconds) { return interval_seconds / 60 / 60 / 24; }

UseJudgement JudgeUse(bool watcher_rule, int64_t use_days, uint32_t age_units) {
  // Values between the two bounds are neither frequent nor seldom.
  if (watcher_rule) return UseJudgement{use_days == 0 || use_days == 1, use_days >= 5};
  return UseJudgement{age_units < 4, age_units >= 6};
}

bool TrialPays(int64_t on_disk_size, int64_t trial_size, int64_t bytes_read) {
  if (bytes_read <= 0) return false;
  // Integer percent: 92 fails under 300 MiB but passes above it.
  const int64_t ratio = trial_size * 100 / bytes_read;
  if (on_disk_size < kMebibyte) return ratio < 75;
  if (on_disk_size < kLargeFile) return ratio < 90;
  return ratio < 95;
}

}  // namespace engine
