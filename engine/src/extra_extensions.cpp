/*
 * Splits a list of file extensions into lowered, dot-led entries with no duplicates, then keeps
 * them sorted in an ExtensionList so a lookup is a binary search; the default list is built once
 * and shared by every caller.
 */
#include "engine/extra_extensions.h"

#include <algorithm>

#include "shared/ascii_case.h"

namespace engine {

std::vector<std::string> ParseExtensionList(std::string_view text) {
  std::vector<std::string> extensions;
  size_t at = 0;
  while (at < text.size()) {
    // The clamp stops the last word at the text's end, and stepping past it ends the loop.
    const size_t end = std::min(text.find_first_of(",; \t\r\n", at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    // Separator runs give empty words, skipped: "jpg,, .PNG" yields ".jpg" and ".png".
    if (word.empty()) continue;
    std::string extension = ".";
    for (char c : word) extension += shared::AsciiLower(c);
    if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
      extensions.push_back(std::move(extension));
    }
  }
  return extensions;
}

ExtensionList::ExtensionList(std::vector<std::string> extensions) : sorted_(std::move(extensions)) {
  std::sort(sorted_.begin(), sorted_.end());
}

bool ExtensionList::Contains(std::string_view lowered_extension) const {
  // Exact comparison, so the extension asked for must already be lowered and start with '.'.
  return std::binary_search(sorted_.begin(), sorted_.end(), lowered_extension, std::less<>());
}

std::shared_ptr<const ExtensionList> DefaultExtraExtensions() {
  // A function-local static, built on the first call only.
  static const auto list = std::make_shared<const ExtensionList>(ParseExtensionList(kDefaultExtraExtensions));
  return list;
}

}  // namespace engine
