#include "win32_text.h"

#include <vector>

namespace platform::win32 {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Decodes one code point of WTF-8 at `at`; a byte that starts no valid sequence stands for itself
// (as U+FFFD would lose it, a stray byte becomes the code point of its Latin-1 value).
char32_t DecodeOne(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  }
  if (length == 0 || at + static_cast<size_t>(length) > text.size()) {
    ++at;
    return lead;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char next = byte(at + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) {
      ++at;
      return lead;
    }
    code = (code << 6) | (next & 0x3F);
  }
  at += static_cast<size_t>(length);
  return code;
}

void EncodeOne(char32_t code, std::string& out) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool FullDrivePath(std::wstring_view path) {
  return path.size() >= 3 && path[1] == L':' && IsSeparator(path[2]) &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// "." and ".." taken out of a full path after its first `root` characters, as the system would
// before it reaches a \\?\ form, which takes them literally: "C:\data\..\x" is "C:\x". Only
// whole components go; "a." stays a name. ".." never climbs above the root.
std::wstring WithoutDotComponents(const std::wstring& path, size_t root) {
  std::wstring out = path.substr(0, root);
  std::vector<size_t> starts;  // where each kept component begins in `out`
  size_t at = root;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && path[end] != L'\\') ++end;
    const std::wstring_view component(path.data() + at, end - at);
    const bool separator_follows = end < path.size();
    if (component == L"..") {
      if (!starts.empty()) {
        out.resize(starts.back());
        starts.pop_back();
      }
    } else if (!component.empty() && component != L".") {
      starts.push_back(out.size());
      out.append(component);
      if (separator_follows) out.push_back(L'\\');
    }
    at = separator_follows ? end + 1 : end;
  }
  return out;
}

// The characters of a UNC path's root "\\server\share\" (without the last separator when the
// path ends there).
size_t UncRootLength(std::wstring_view path) {
  size_t at = path.find(L'\\', 2);
  if (at == std::wstring_view::npos) return path.size();
  at = path.find(L'\\', at + 1);
  return at == std::wstring_view::npos ? path.size() : at + 1;
}

}  // namespace

std::wstring Widen(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char32_t code = DecodeOne(text, at);
    if (code >= 0x10000 && code <= 0x10FFFF) {
      const char32_t rest = code - 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (rest >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (rest & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code > 0xFFFF ? 0xFFFD : code));
    }
  }
  return out;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const char32_t unit = static_cast<char16_t>(text[at]);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size()) {
      const char32_t low = static_cast<char16_t>(text[at + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        EncodeOne(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        ++at;
        continue;
      }
    }
    EncodeOne(unit, out);
  }
  return out;
}

std::wstring SystemPath(std::string_view path) {
  std::wstring wide = Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  if (FullDrivePath(wide)) return L"\\\\?\\" + WithoutDotComponents(wide, 3);
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + WithoutDotComponents(wide, UncRootLength(wide)).substr(2);
  // A relative path is made full by the system first, the only time its own parsing applies.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::vector<wchar_t> full(needed + 1);
  const DWORD length = GetFullPathNameW(wide.c_str(), needed + 1, full.data(), nullptr);
  if (length == 0 || length > needed) return wide;
  const std::wstring absolute(full.data(), length);
  if (FullDrivePath(absolute)) return L"\\\\?\\" + absolute;
  if (absolute.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + absolute.substr(2);
  return absolute;
}

std::string ProgramPath(std::wstring_view path) {
  std::wstring plain(path);
  if (plain.starts_with(L"\\\\?\\UNC\\")) {
    plain = L"\\\\" + plain.substr(8);
  } else if (plain.starts_with(L"\\\\?\\")) {
    plain = plain.substr(4);
  }
  for (wchar_t& c : plain) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(plain);
}

}  // namespace platform::win32
