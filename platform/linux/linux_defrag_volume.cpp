#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "btrfs_rewrite.h"
#include "btrfs_trees.h"
#include "platform/defrag_volume.h"
#include "safe_open.h"
#include "time_restore.h"

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// On btrfs the volume is the file system holding the file; btrfs picks the place of a move itself,
// so the requested clusters only say that a move is wanted.
class LinuxDefragVolumeImpl final : public DefragVolume {
 public:
  bool OpenVolume(const std::string& file_path) override {
    // The folder's file system type and block size are kept per device, so a pass over one
    // volume asks for them once.
    opened_folder_ = FolderOf(file_path);
    volume_.Reset(OpenNoFollow(opened_folder_, O_RDONLY | O_DIRECTORY));
    struct stat st {};
    if (!volume_.Valid() || fstat(volume_.Get(), &st) != 0) {
      volume_.Reset();
      return false;
    }
    cluster_size_ = DeviceClusterSize(volume_.Get(), st.st_dev);
    if (cluster_size_ == 0) volume_.Reset();
    return cluster_size_ != 0;
  }

  void CloseVolume() override { volume_.Reset(); }

  uint64_t VolumeIdentity() const override { return device_; }

  bool FreeSpace(DiskGeometry& geometry) override {
    struct statvfs vfs {};
    if (!volume_.Valid() || fstatvfs(volume_.Get(), &vfs) != 0) return false;
    geometry.bytes_per_sector = 512;
    geometry.sectors_per_cluster = static_cast<uint32_t>(cluster_size_ / 512);
    geometry.free_clusters = vfs.f_bfree * vfs.f_frsize / cluster_size_;
    geometry.total_clusters = vfs.f_blocks * vfs.f_frsize / cluster_size_;
    return true;
  }

  bool TotalPhysicalMemory(uint64_t& bytes) override {
    // The machine's memory does not change while we run: asked once.
    if (memory_ == 0) {
      struct sysinfo info {};
      if (sysinfo(&info) != 0) return false;
      memory_ = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    }
    bytes = memory_;
    return true;
  }

  RequestStatus GetVolumeBitmap(size_t buffer_size, VolumeBitmap& bitmap) override {
    if (!volume_.Valid() || !btrfs::ReadUsageBitmap(volume_.Get(), cluster_size_, bitmap)) return RequestStatus::kFailed;
    return kBitmapAnswerHeader + bitmap.bits.size() > buffer_size ? RequestStatus::kMoreData : RequestStatus::kOk;
  }

  bool OpenFile(const std::string& path) override {
    // From the volume's folder, so the path is not resolved again; the name is never followed.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const int base = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int at = volume_.Valid() && !name.empty() && FolderOf(path) == opened_folder_ ? volume_.Get() : -1;
    if (at >= 0) {
      file_.Reset(openat(at, name.c_str(), base | O_NOATIME));
      if (!file_.Valid() && errno == EPERM) file_.Reset(openat(at, name.c_str(), base));
    } else {
      file_.Reset(OpenNoFollow(path, O_RDONLY | O_NOATIME | O_NONBLOCK));
      if (!file_.Valid()) file_.Reset(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
    }
    struct stat st {};
    if (file_.Valid() && (fstat(file_.Get(), &st) != 0 || !S_ISREG(st.st_mode))) file_.Reset();
    return file_.Valid();
  }

  void CloseFile() override { file_.Reset(); }

  RequestStatus GetEntryExtents(const DirEntry& entry, const AttributeRecord& record,
                                std::vector<FileExtent>& extents) override {
    // The extent items are looked up by inode number through the listed folder, which lies in the
    // file's subvolume whenever the two report the same device (each subvolume has its own).
    if (entry.folder_handle < 0 || record.identity.volume != entry.volume) return RequestStatus::kFailed;
    const uint64_t cluster_size = DeviceClusterSize(entry.folder_handle, entry.volume);
    if (cluster_size == 0 || !btrfs::ReadInodeExtents(entry.folder_handle, record.identity.file, items_)) {
      return RequestStatus::kFailed;
    }
    extents = btrfs::Fragments(items_, cluster_size);
    return RequestStatus::kOk;
  }

  RequestStatus GetFileExtents(size_t buffer_size, std::vector<FileExtent>& extents) override {
    if (!file_.Valid() || !btrfs::ReadFileExtents(file_.Get(), items_)) return RequestStatus::kFailed;
    extents = btrfs::Fragments(items_, cluster_size_);
    const size_t needed = kExtentsAnswerHeader + extents.size() * kExtentsAnswerPerExtent;
    return needed > buffer_size ? RequestStatus::kMoreData : RequestStatus::kOk;
  }

  ChangeOutcome MoveFile(uint64_t, uint32_t) override {
    if (!file_.Valid()) return ChangeOutcome::kOther;
    if (btrfs::HasSharedExtents(file_.Get())) return ChangeOutcome::kShared;
    int flags = 0;
    if (ioctl(file_.Get(), FS_IOC_GETFLAGS, &flags) != 0) return btrfs::RefusalFor(errno);
    const bool compressed = (flags & FS_COMPR_FL) != 0;
    if (!btrfs::HasRoomForRewrite(file_.Get(), BytesOfMove(compressed))) return ChangeOutcome::kNoRoom;
    // A compressed file keeps its own algorithm.
    return btrfs::RewriteExtents(file_.Get(), compressed, btrfs::PropertyChoice(file_.Get()));
  }

  void RestoreTimes(const std::string& path, const AttributeRecord& record) override {
    UniqueFd fd(OpenNoFollow(path, O_RDONLY | O_NONBLOCK));
    struct stat st {};
    if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    RestoreTimesIfUnwritten(fd.Get(), record);
  }

 private:
  // The cluster size of a btrfs device (0 for any other file system), asked once per device.
  uint64_t DeviceClusterSize(int fd_on_device, uint64_t device) {
    if (!device_known_ || device != device_) {
      struct statfs fs {};
      struct statvfs vfs {};
      const bool btrfs = fstatfs(fd_on_device, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
      device_cluster_size_ = btrfs && fstatvfs(fd_on_device, &vfs) == 0 ? vfs.f_bsize : 0;
      device_ = device;
      device_known_ = true;
    }
    return device_cluster_size_;
  }

  // A compressed file is written compressed again, about as large as it is now on disk; a plain
  // one takes its whole size. Unknown: the whole size, never less.
  uint64_t BytesOfMove(bool compressed) {
    struct stat st {};
    const uint64_t size = fstat(file_.Get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX / 2;
    if (!compressed || !btrfs::ReadFileExtents(file_.Get(), items_)) return size;
    return static_cast<uint64_t>(btrfs::DiskBytes(items_));
  }

  UniqueFd volume_;
  std::string opened_folder_;
  UniqueFd file_;
  uint64_t cluster_size_ = 0;
  bool device_known_ = false;
  uint64_t device_ = 0;
  uint64_t device_cluster_size_ = 0;
  uint64_t memory_ = 0;
  std::vector<btrfs::FileExtentItem> items_;  // kept between files, so its room is kept too
};

}  // namespace

std::unique_ptr<DefragVolume> MakeLinuxDefragVolume() { return std::make_unique<LinuxDefragVolumeImpl>(); }

}  // namespace platform
