#pragma once
// The user's own list of extensions that compress badly, consulted beside the fixed sixteen under
// the smart file selector.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr const char* kSmartFileSection = "SmartFile";
inline constexpr const char* kExtraExtensionsKey = "ExtraExtensions";
// Today's compressed formats the fixed list misses: those it catches (.rar, .png, and .avif through
// ".avi") are left out. Raw disk images (.img) often compress well and are not listed.
inline constexpr const char* kDefaultExtraExtensions =
    ".xz .zst .7z .bz2 .lz .lz4 .lzma .tgz .txz .br "
    ".deb .rpm .apk .snap .flatpak .whl .jar .msi "
    ".webp .heic .jxl "
    ".flac .opus .aac .m4a "
    ".mkv .webm .mov "
    ".woff .woff2 "
    ".iso .qcow2 .vmdk .squashfs";

// Lower-cased extensions with their dot, each once, from text separated by commas, semicolons or
// blanks; "xz" and ".XZ" both give ".xz".
std::vector<std::string> ParseExtensionList(std::string_view text);

// Matched whole, unlike the fixed list: a user's ".br" must not catch ".bra".
class ExtensionList {
 public:
  explicit ExtensionList(std::vector<std::string> extensions);
  bool Contains(std::string_view lowered_extension) const;
  const std::vector<std::string>& Extensions() const { return sorted_; }

 private:
  std::vector<std::string> sorted_;
};

std::shared_ptr<const ExtensionList> DefaultExtraExtensions();

}  // namespace engine
