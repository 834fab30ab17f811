#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The programs' own files (settings, log, use data, index) live in folders other people may
// reach: every one of them is opened here, relative to an open folder, never through a link,
// never waiting on a FIFO or device, and only when it is a regular file. Anything else under the
// name is treated as a file that cannot be opened.

enum class FileAccess {
  kRead,
  kReadWrite,
  kAppend,         // every write lands at the end
  kAppendEmptied,  // the same, on a file emptied or created for it
};

enum class FileState {
  kOpen,
  kMissing,      // no such name
  kUnavailable,  // a link, FIFO, socket, folder or device, no access, or the folder is unusable
};

// One open regular file of a program folder; closed when it goes.
class ProgramFile {
 public:
  ProgramFile();
  ProgramFile(ProgramFile&&) noexcept;
  ProgramFile& operator=(ProgramFile&&) noexcept;
  ~ProgramFile();

  FileState State() const { return state_; }
  bool Valid() const { return state_ == FileState::kOpen; }
  uint64_t Size() const;
  // From the current position to the end, at most `max_bytes`; false on a read error.
  bool ReadAll(size_t max_bytes, std::string& contents) const;
  // One write call: a line written so lands whole. False when it was short or refused.
  bool Write(std::string_view data) const;
  // All of `data` at `offset`, then synced to disk.
  bool WriteAt(std::string_view data, uint64_t offset) const;

 private:
  friend class ProgramFolder;
  struct Native;
  std::unique_ptr<Native> native_;
  FileState state_ = FileState::kUnavailable;
};

// An open program folder. A copy shares the open folder.
class ProgramFolder {
 public:
  ProgramFolder() = default;
  // Opens the folder at `path`, which must hold no symbolic link (resolve it first, at start).
  explicit ProgramFolder(const std::string& path);
  // The folder of `file_path`, and the file's name in `name`.
  static ProgramFolder Containing(const std::string& file_path, std::string& name);

  bool Valid() const { return native_ != nullptr; }
  // New files get 0600: the log and the use data hold file paths.
  ProgramFile Open(std::string_view name, FileAccess access) const;
  // Replaced atomically (a temporary file in the folder, synced, renamed over the name); the
  // replacement keeps the permissions of the file it replaces. False, with the old file as it
  // was, when the folder or the name is not usable.
  bool Replace(std::string_view name, std::string_view contents) const;
  // Renames within the folder, replacing whatever `to` names (a link there is replaced itself).
  bool Rename(std::string_view from, std::string_view to) const;

  // An exclusive lock between the writers of all our programs, waiting up to `patience` for it.
  class Lock {
   public:
    Lock(Lock&&) noexcept;
    ~Lock();
    bool Held() const { return native_ != nullptr; }

   private:
    friend class ProgramFolder;
    Lock();
    struct Native;
    std::unique_ptr<Native> native_;
  };
  Lock TakeLock(std::chrono::milliseconds patience) const;

 private:
  struct Native;
  std::shared_ptr<const Native> native_;
  bool missing_ = false;  // no folder there: its files are missing, not unavailable
};

}  // namespace platform
