#include "platform/program_folder.h"

#include <atomic>
#include <cwchar>
#include <mutex>
#include <set>
#include <thread>

#include "file_open.h"
#include "win32_text.h"

namespace platform {

namespace {

// A plain entry name: no way out of the folder, no stream or device syntax.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

struct OpenWay {
  DWORD access;
  DWORD disposition;
};

OpenWay WayFor(FileAccess access) {
  switch (access) {
    case FileAccess::kRead: return {GENERIC_READ, OPEN_EXISTING};
    case FileAccess::kReadWrite: return {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
    // Append data alone: the system puts every write at the end, also with other writers.
    case FileAccess::kAppend: return {GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING};
    case FileAccess::kAppendEmptied: return {GENERIC_READ | FILE_APPEND_DATA | FILE_WRITE_DATA | SYNCHRONIZE, OPEN_ALWAYS};
  }
  return {GENERIC_READ, OPEN_EXISTING};
}

std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  path.resize(length < path.size() ? length : 0);
  return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool WriteWhole(HANDLE file, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// Unique per process and call, so two writers never share a temporary file.
std::wstring TemporaryName(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  return win32::Widen("." + std::string(name) + "." + std::to_string(GetCurrentProcessId()) + "." +
                      std::to_string(counter.fetch_add(1)) + ".tmp");
}

// Held names of this process: a system mutex belongs to a thread and lets that thread in again,
// but two holders in one process must exclude each other too.
std::mutex g_held_mutex;
std::set<std::wstring> g_held;

}  // namespace

struct ProgramFile::Native {
  win32::Handle handle;
};

struct ProgramFolder::Native {
  std::wstring path;  // \\?\ form, ending with '\'
  // Held open without delete sharing, so the folder cannot be renamed or replaced while we use it.
  win32::Handle pin;
  std::wstring final_path;  // what the system names the pinned folder, ending with '\'
};

struct ProgramFolder::Lock::Native {
  std::wstring name;
  win32::Handle mutex;
  ~Native() {
    if (mutex.Valid()) ReleaseMutex(mutex.Get());
    std::lock_guard<std::mutex> guard(g_held_mutex);
    g_held.erase(name);
  }
};

ProgramFile::ProgramFile() = default;
ProgramFile::ProgramFile(ProgramFile&&) noexcept = default;
ProgramFile& ProgramFile::operator=(ProgramFile&&) noexcept = default;
ProgramFile::~ProgramFile() = default;

uint64_t ProgramFile::Size() const {
  LARGE_INTEGER size{};
  if (!Valid() || !GetFileSizeEx(native_->handle.Get(), &size) || size.QuadPart < 0) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

bool ProgramFile::ReadAll(size_t max_bytes, std::string& contents) const {
  contents.clear();
  if (!Valid()) return false;
  char buffer[65536];
  while (contents.size() < max_bytes) {
    const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - contents.size()));
    DWORD got = 0;
    if (!ReadFile(native_->handle.Get(), buffer, want, &got, nullptr)) {
      contents.clear();
      return false;
    }
    if (got == 0) break;
    contents.append(buffer, got);
  }
  return true;
}

bool ProgramFile::Write(std::string_view data) const {
  if (!Valid() || data.size() > 0xFFFFFFFFu) return false;
  DWORD written = 0;
  return WriteFile(native_->handle.Get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
         written == data.size();
}

bool ProgramFile::WriteAt(std::string_view data, uint64_t offset) const {
  if (!Valid()) return false;
  size_t done = 0;
  while (done < data.size()) {
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(native_->handle.Get(), data.data() + done, chunk, &written, &at) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(native_->handle.Get()) != 0;
}

ProgramFolder::ProgramFolder(const std::string& path) {
  std::wstring folder = win32::SystemPath(path.empty() ? "." : path);
  if (folder.back() != L'\\') folder.push_back(L'\\');
  win32::Handle pin = win32::OpenNoReparseWide(folder, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, win32::Kind::kFolder);
  std::wstring final_path = pin.Valid() ? FinalPathOf(pin.Get()) : std::wstring();
  // Without its final path a file's own could not be checked against it, so a link to a file
  // (which Wine shows as the file) would go unseen: such a folder is not used.
  if (!final_path.empty()) {
    if (final_path.back() != L'\\') final_path.push_back(L'\\');
    native_ = std::make_shared<const Native>(Native{folder, std::move(pin), std::move(final_path)});
  } else if (!pin.Valid()) {
    missing_ = Missing(GetLastError());
  }
}

ProgramFile ProgramFolder::Open(std::string_view name, FileAccess access) const {
  ProgramFile file;
  if (!Valid() && missing_) file.state_ = FileState::kMissing;
  if (!Valid() || !PlainName(name)) return file;
  const std::wstring path = native_->path + win32::Widen(name);
  const OpenWay way = WayFor(access);
  // The name is opened as itself: a link or junction there is seen, and refused, never followed.
  // Folders under "\\?\" hold no devices, so "CON" or "NUL" here are plain names.
  win32::Handle handle(CreateFileW(path.c_str(), way.access, win32::kShareAll, nullptr, way.disposition,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.Valid()) {
    if (Missing(GetLastError())) file.state_ = FileState::kMissing;
    return file;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    return file;
  }
  // What was opened must be the folder's own entry. Wine shows a Unix symbolic link to a file as
  // the file itself, without the reparse attribute; only the final path tells where it leads.
  if (!SamePath(FinalPathOf(handle.Get()), native_->final_path + win32::Widen(name))) {
    return file;
  }
  if (access == FileAccess::kAppendEmptied) {
    FILE_END_OF_FILE_INFO empty{};
    if (!SetFileInformationByHandle(handle.Get(), FileEndOfFileInfo, &empty, sizeof empty)) return file;
  }
  file.native_ = std::make_unique<ProgramFile::Native>(ProgramFile::Native{std::move(handle)});
  file.state_ = FileState::kOpen;
  return file;
}

bool ProgramFolder::Replace(std::string_view name, std::string_view contents) const {
  if (!Valid() || !PlainName(name)) return false;
  const std::wstring target = native_->path + win32::Widen(name);
  const std::wstring temporary = native_->path + TemporaryName(name);
  {
    win32::Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.Valid()) return false;
    if (!WriteWhole(file.Get(), contents) || !FlushFileBuffers(file.Get())) {
      file.Reset();
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  // A rename replaces the entry itself (a link there is replaced, not followed), and is written
  // through before it returns. A reader holding the old file without delete sharing makes the
  // system refuse for a moment: tried again a few times.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD error = GetLastError();
    if (attempt >= 20 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)) break;
    ::Sleep(25);
  }
  DeleteFileW(temporary.c_str());
  return false;
}

bool ProgramFolder::Rename(std::string_view from, std::string_view to) const {
  if (!Valid() || !PlainName(from) || !PlainName(to)) return false;
  const std::wstring source = native_->path + win32::Widen(from);
  const std::wstring target = native_->path + win32::Widen(to);
  return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

ProgramFolder::Lock::Lock() = default;
ProgramFolder::Lock::Lock(Lock&&) noexcept = default;
ProgramFolder::Lock::~Lock() = default;

// A named mutex per folder, named after the folder itself (volume and file index), so every
// spelling of it (short names, junctions, mapped drives) meets the same one, whatever the path's
// length; the system hands a mutex whose holder died to the next waiter, so a crash never leaves
// the folder locked.
ProgramFolder::Lock ProgramFolder::TakeLock(std::chrono::milliseconds patience) const {
  Lock lock;
  BY_HANDLE_FILE_INFORMATION identity{};
  if (!Valid() || !GetFileInformationByHandle(native_->pin.Get(), &identity)) return lock;
  wchar_t spelled[64];
  swprintf(spelled, 64, L"Local\\Quobran.folder.%08lx.%08lx%08lx", static_cast<unsigned long>(identity.dwVolumeSerialNumber),
           static_cast<unsigned long>(identity.nFileIndexHigh), static_cast<unsigned long>(identity.nFileIndexLow));
  const std::wstring name = spelled;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(g_held_mutex);
      if (g_held.insert(name).second) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto native = std::make_unique<Lock::Native>();
  native->name = name;
  native->mutex.Reset(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!native->mutex.Valid()) return lock;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD waited = WaitForSingleObject(native->mutex.Get(), static_cast<DWORD>(std::max<long long>(left.count(), 0)));
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    native->mutex.Reset();
    return lock;
  }
  lock.native_ = std::move(native);
  return lock;
}

}  // namespace platform
