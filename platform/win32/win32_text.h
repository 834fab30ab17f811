#pragma once
// Names cross into the system here: the programs hold UTF-8 text with '/' between folders, the
// wide-character API takes UTF-16 with '\'. Names that are not valid UTF-16 (a lone surrogate,
// which NTFS allows) survive the round trip unchanged, encoded as WTF-8.
#include "windows_api.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// A path as the wide API takes it: '\' separators and, for a full path, the \\?\ form, so that
// paths beyond MAX_PATH work and names like "CON" or "a." mean files, not devices or trimmed names.
std::wstring SystemPath(std::string_view path);
// The reverse: a path the system gave (with or without \\?\), in the programs' own form.
std::string ProgramPath(std::wstring_view path);

// FILETIME and our FileTime hold the same 100 ns ticks.
inline uint64_t Ticks(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// An owned HANDLE that closes itself; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Reset(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace platform::win32
