#include "platform/attribute_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "attribute_record_at.h"
#include "safe_open.h"

namespace platform {

uint32_t AttributeWordFor(uint32_t mode, uint64_t statx_attributes) {
  uint32_t word = 0;
  if (S_ISDIR(mode)) {
    word |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!S_ISREG(mode)) {
    return FILE_ATTRIBUTE_OFFLINE;
  }
  if (statx_attributes & STATX_ATTR_COMPRESSED) word |= FILE_ATTRIBUTE_COMPRESSED;
  // btrfs cannot rewrite these, so they are treated like the system's own files. No-copy-on-write
  // files are not among them: statx does not tell, and a change refuses them when it meets them.
  if (statx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) word |= FILE_ATTRIBUTE_SYSTEM;
  if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) word |= FILE_ATTRIBUTE_READONLY;
  if (word == 0) word = FILE_ATTRIBUTE_NORMAL;
  return word;
}

namespace {

constexpr unsigned kRecordMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME |
                                STATX_INO | STATX_NLINK | STATX_BLOCKS;

FileTime FromStatx(const struct statx_timestamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

bool ReadRecord(int dir_fd, const char* name, int stat_flags, AttributeRecord& record) {
  struct statx stx {};
  if (statx(dir_fd, name, stat_flags | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kRecordMask, &stx) != 0) return false;
  // One call and nothing opened: btrfs reports its compress, immutable and append-only inode flags
  // in stx_attributes, so a walk costs a single system call per file.
  record.attributes = AttributeWordFor(stx.stx_mode, stx.stx_attributes & stx.stx_attributes_mask);
  record.last_access = FromStatx(stx.stx_atime);
  record.last_write = FromStatx(stx.stx_mtime);
  record.last_access_rest_ns = static_cast<uint8_t>(stx.stx_atime.tv_nsec % 100);
  record.last_write_rest_ns = static_cast<uint8_t>(stx.stx_mtime.tv_nsec % 100);
  record.last_change = FromStatx(stx.stx_ctime);
  record.last_change_rest_ns = static_cast<uint8_t>(stx.stx_ctime.tv_nsec % 100);
  record.creation = (stx.stx_mask & STATX_BTIME) ? FromStatx(stx.stx_btime) : record.last_write;
  record.link_count = stx.stx_nlink;
  record.identity = {makedev(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino};
  record.volume_serial = 0;  // known from a listed folder only, never left from an earlier read
  record.SetSize(S_ISDIR(stx.stx_mode) ? 0 : static_cast<int64_t>(stx.stx_size));
  // btrfs counts every extent's share of the file in 512-byte units, data not yet written included.
  record.allocated = (stx.stx_mask & STATX_BLOCKS) ? static_cast<int64_t>(stx.stx_blocks) * 512 : -1;
  return true;
}

}  // namespace

bool ReadAttributeRecordAt(int dir_fd, const std::string& name, AttributeRecord& record) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  return ReadRecord(dir_fd, name.c_str(), 0, record);
}

bool ReadAttributeRecord(const std::string& path, AttributeRecord& record) {
  // The folder is opened refusing links anywhere on the way; the name itself is never followed.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ReadAttributeRecordAt(AT_FDCWD, path, record);
  if (slash + 1 == path.size()) {
    UniqueFd folder(OpenNoFollow(path, O_PATH | O_DIRECTORY));
    return folder.Valid() && ReadRecord(folder.Get(), "", AT_EMPTY_PATH, record);
  }
  UniqueFd folder(OpenNoFollow(path.substr(0, slash + 1), O_PATH | O_DIRECTORY));
  return folder.Valid() && ReadAttributeRecordAt(folder.Get(), path.substr(slash + 1), record);
}

}  // namespace platform
