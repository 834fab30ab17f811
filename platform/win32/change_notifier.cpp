/*
 * Watches a drive for changes on Windows and hands them out in batches of relative paths with
 * their action codes. ChangeNotifier is a thin front that owns an Impl only while a watch is open;
 * every call on a closed notifier answers as closed or failed. Impl keeps one overlapped directory
 * read in flight, signalled through a manual-reset event, and waits on that event together with an
 * optional wake handle. A finished read is parsed into records, dropping those under the left-out
 * folders. DiscardPending skips reads that have already completed, leaving a fresh one
 * outstanding.
 */
#include "platform/change_notifier.h"

#include <cstring>
#include <mutex>

#include "win32_text.h"

namespace platform {

namespace {

// Names (files and folders), attributes, size, last write, last access, creation and security.
constexpr DWORD kNotifyFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                                FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                                FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY;
// Pins the combined filter word, so any change to the list above shows at compile time.
static_assert(kNotifyFilter == 0x17F);

// Bytes in a record before its name, which is the part copied out before any length in it is
// trusted.
constexpr size_t kRecordHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);

// Only the first folder.size() characters are compared, widened and with case ignored, as Windows
// names compare.
bool StartsWithFolder(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() && CompareStringOrdinal(win32::Widen(path.substr(0, folder.size())).c_str(), -1,
                                                              win32::Widen(folder).c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

// ReadDirectoryChangesW over the drive's root, subtree included, one read always outstanding
// (overlapped, so that a wake ends the wait at once). The changes our own process makes cannot
// be told apart here: those in the folders left out (the program's own) are dropped by name.
class ChangeNotifier::Impl {
 public:
  ~Impl() { Cancel(); }

  bool Open(const std::string& root, const std::vector<std::string>& left_out) {
    root_ = root;
    left_out_ = left_out;
    // FILE_LIST_DIRECTORY is the right ReadDirectoryChangesW needs, backup semantics let a folder
    // be opened, and the overlapped flag lets the read run while WaitFor waits on two handles.
    folder_.Reset(CreateFileW(win32::SystemPath(root).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    // Manual-reset and unset at first: Start resets it before each read, so only that read's
    // completion signals it.
    done_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // Held as DWORDs so the records land DWORD-aligned; the byte size is kBufferSize rounded down
    // to a multiple of 4.
    buffer_.resize(ChangeNotifier::kBufferSize / sizeof(DWORD));
    return folder_.Valid() && done_.Valid();
  }

  std::string Statement() const { return "watching every change on " + root_; }

  Wait WaitFor(const WakeEvent& wake, std::vector<ChangeRecord>& batch) {
    batch.clear();
    // A read left in flight by an earlier wake is reused rather than started again.
    if (!pending_ && !Start()) return Wait::kFailed;
    HANDLE waits[2] = {done_.Get(), reinterpret_cast<HANDLE>(wake.Descriptor())};
    // With no wake handle, only the read's event is waited on.
    const DWORD count = wake.Descriptor() == kNoSystemHandle ? 1 : 2;
    const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    // The wake came first: the read stays pending and is picked up by the next call.
    if (woke == WAIT_OBJECT_0 + 1) return Wait::kWoken;
    if (woke != WAIT_OBJECT_0) return Wait::kFailed;
    DWORD bytes = 0;
    // The read has ended whatever GetOverlappedResult reports, so the next call must start a new
    // one.
    pending_ = false;
    // A drive that went away fails here: the monitor ends, nothing else does.
    if (!GetOverlappedResult(folder_.Get(), &overlapped_, &bytes, FALSE)) return Wait::kFailed;
    Parse(bytes, batch);
    return Wait::kChanges;
  }

  void DiscardPending() {
    // At most 64 finished reads are skipped, each restarting at once; the loop ends when a read is
    // still in flight, or when fetching a result or restarting fails.
    for (int round = 0; round < 64 && pending_ && WaitForSingleObject(done_.Get(), 0) == WAIT_OBJECT_0; ++round) {
      DWORD bytes = 0;
      pending_ = false;
      if (!GetOverlappedResult(folder_.Get(), &overlapped_, &bytes, FALSE) || !Start()) return;
    }
  }

 private:
  // Each read gets a cleared OVERLAPPED and the reset event; pending_ is set only once the call
  // has been accepted.
  bool Start() {
    ResetEvent(done_.Get());
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = done_.Get();
    if (!ReadDirectoryChangesW(folder_.Get(), buffer_.data(), static_cast<DWORD>(buffer_.size() * sizeof(DWORD)), TRUE,
                               kNotifyFilter, nullptr, &overlapped_, nullptr)) {
      return false;
    }
    pending_ = true;
    return true;
  }

  // The blocking GetOverlappedResult waits until the cancelled read has truly ended, so the system
  // no longer writes into buffer_ or overlapped_ once Impl is freed.
  void Cancel() {
    if (!pending_) return;
    CancelIoEx(folder_.Get(), &overlapped_);
    DWORD bytes = 0;
    GetOverlappedResult(folder_.Get(), &overlapped_, &bytes, TRUE);
    pending_ = false;
  }

  // An overflow answers 0 bytes: an empty batch. Records are read only within what was returned.
  void Parse(DWORD bytes, std::vector<ChangeRecord>& batch) const {
    const auto* start = reinterpret_cast<const char*>(buffer_.data());
    size_t at = 0;
    // A record is read only while a whole header still fits in the bytes returned: with 0 bytes
    // the loop never runs.
    while (bytes >= kRecordHeader && at <= bytes - kRecordHeader) {
      FILE_NOTIFY_INFORMATION record{};
      std::memcpy(&record, start + at, kRecordHeader);
      // FileNameLength is in bytes; a zero length or a name running past the returned data ends
      // the batch.
      if (record.FileNameLength == 0 || record.FileNameLength > bytes - at - kRecordHeader) break;
      std::wstring name(record.FileNameLength / sizeof(wchar_t), L'\0');
      std::memcpy(name.data(), start + at + kRecordHeader, name.size() * sizeof(wchar_t));
      std::string relative = win32::ProgramPath(name);
      // Actions 1 to 5 are the documented FILE_ACTION codes, from added to renamed-new-name; any
      // other value is skipped.
      if (!LeftOut(root_ + relative) && record.Action >= 1 && record.Action <= 5) {
        batch.push_back({static_cast<int>(record.Action), std::move(relative)});
      }
      // Zero marks the last record; otherwise the offset is relative to the current record.
      if (record.NextEntryOffset == 0) break;
      at += record.NextEntryOffset;
    }
  }

  bool LeftOut(const std::string& path) const {
    for (const std::string& folder : left_out_) {
      if (StartsWithFolder(path, folder)) return true;
    }
    return false;
  }

  std::string root_;
  std::vector<std::string> left_out_;
  win32::Handle folder_;
  win32::Handle done_;
  std::vector<DWORD> buffer_;
  OVERLAPPED overlapped_{};
  bool pending_ = false;
};

// Defined here, where Impl is complete, so the unique_ptr can destroy it.
ChangeNotifier::ChangeNotifier() = default;
ChangeNotifier::~ChangeNotifier() = default;

// Any earlier watch is closed first, so a failed open leaves the notifier closed.
bool ChangeNotifier::Open(const std::string& root, const std::vector<std::string>& left_out) {
  Close();
  auto impl = std::make_unique<Impl>();
  if (!impl->Open(root, left_out)) return false;
  impl_ = std::move(impl);
  return true;
}

// Windows tells every user of every change on the drive: the part below `top` needs no mode of
// its own.
bool ChangeNotifier::OpenFolders(const std::string& root, const std::string& top, const std::vector<std::string>& left_out) {
  (void)top;
  // The watch always covers the whole drive from `root`.
  return Open(root, left_out);
}

std::string ChangeNotifier::Statement() const { return impl_ ? impl_->Statement() : "not watching"; }

void ChangeNotifier::Close() { impl_.reset(); }

// An open notifier always watches the whole file system.
ChangeNotifier::Mode ChangeNotifier::mode() const { return impl_ ? Mode::kWholeFileSystem : Mode::kClosed; }

ChangeNotifier::Wait ChangeNotifier::WaitForChanges(const WakeEvent& wake, std::vector<ChangeRecord>& batch) {
  // Cleared here too, so a closed notifier answers kFailed with an empty batch.
  batch.clear();
  return impl_ ? impl_->WaitFor(wake, batch) : Wait::kFailed;
}

// Does nothing while closed.
void ChangeNotifier::DiscardPending() {
  if (impl_) impl_->DiscardPending();
}

}  // namespace platform
