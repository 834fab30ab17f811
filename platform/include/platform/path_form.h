#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

// Whether the file systems take a name in any case as the same name: NTFS does, btrfs does not.
#ifdef _WIN32
inline constexpr bool kNamesIgnoreCase = true;
#else
inline constexpr bool kNamesIgnoreCase = false;
#endif

// What may stand between a folder and a name in a path handed in: on Windows a '\\' too, which
// elsewhere is a plain character of a name.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// Paths are held with '/' between folders on every system; an absolute one begins with '/' or,
// on Windows, with its drive ("C:/").
inline bool IsAbsolutePath(std::string_view path) {
#ifdef _WIN32
  const bool letter = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (letter && path[1] == ':' && path[2] == '/') return true;
#endif
  return !path.empty() && path[0] == '/';
}

}  // namespace platform
