/*
 * Converts text containing non-ASCII characters to the system's ANSI code page, answering false
 * for pure ASCII or a failed conversion, so the caller keeps its text.
 */
#include "platform/code_page.h"

#include "win32_text.h"

namespace platform {

bool InSystemCodePage(std::string_view text, std::string& converted) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return false;
  const std::wstring wide = win32::Widen(text);
  // This first call only measures; a character the code page lacks becomes '?' rather than a
  // look-alike.
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0, "?", nullptr);
  if (length <= 0) return false;
  converted.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), converted.data(), length, "?", nullptr);
  return true;
}

}  // namespace platform
