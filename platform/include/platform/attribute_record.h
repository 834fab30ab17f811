#pragma once
#include <cstdint>
#include <string>

#include "platform/file_time.h"

namespace platform {

// The attribute bits keep their Windows values: the engine, the formats and a later Win32 layer
// all speak in them.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr uint32_t FILE_ATTRIBUTE_COMPRESSED = 0x800;
inline constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;

// Which file an entry names, whatever name it goes by: the same value for every hard link of one
// file, and different for any two files open at once (the device and inode number on Linux).
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct AttributeRecord {
  uint32_t attributes = 0;
  FileTime creation;
  FileTime last_access;
  FileTime last_write;
  // When the file's data or attributes last changed (st_ctime; ChangeTime on Windows): set by the
  // system on every change, so a cache keyed by it cannot be fooled by times written back.
  FileTime last_change;
  uint32_t size_high = 0;
  uint32_t size_low = 0;
  // Nanoseconds below the 100 ns tick that the times cannot hold, so that times written back
  // equal the file's own to the nanosecond.
  uint8_t last_access_rest_ns = 0;
  uint8_t last_write_rest_ns = 0;
  uint8_t last_change_rest_ns = 0;
  // Names the file has; above 1, the identity tells which names are one file.
  uint32_t link_count = 1;
  FileIdentity identity;
  // The volume's own number, kept across mounts and restarts where the identity's volume may be
  // numbered anew; 0 where not known (on Linux it comes with a listed folder's entry only).
  uint64_t volume_serial = 0;
  // Bytes the file system has given the file's data (holes and all extents counted as it counts
  // them); -1 where the system does not say. Each extent takes at least one cluster of them.
  int64_t allocated = -1;

  int64_t Size() const {
    return static_cast<int64_t>((uint64_t{size_high} << 32) | size_low);
  }
  void SetSize(int64_t size) {
    size_high = static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32);
    size_low = static_cast<uint32_t>(static_cast<uint64_t>(size));
  }
};

// The word for an inode of the given type (st_mode) and statx attributes (stx_attributes):
// anything but a regular file or a directory is OFFLINE, so the engine never opens it. SYSTEM
// stands for immutable or append-only only; a no-copy-on-write file is not told apart here.
uint32_t AttributeWordFor(uint32_t mode, uint64_t statx_attributes);

// Reads the record without following a link anywhere in the path; the entry itself is never
// opened, so neither its access time nor a FIFO or device can be touched.
bool ReadAttributeRecord(const std::string& path, AttributeRecord& record);

}  // namespace platform
