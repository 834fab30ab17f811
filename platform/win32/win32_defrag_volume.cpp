#include "platform/defrag_volume.h"
#include "win32_services.h"
#include "windows_api.h"

namespace platform::win32 {

namespace {

class Win32DefragVolume final : public DefragVolume {
 public:
  bool OpenVolume(const std::string& file_path) override {
    (void)file_path;
    return false;
  }
  void CloseVolume() override {}
  uint64_t VolumeIdentity() const override { return 0; }
  bool FreeSpace(DiskGeometry& geometry) override {
    (void)geometry;
    return false;
  }
  bool TotalPhysicalMemory(uint64_t& bytes) override {
    (void)bytes;
    return false;
  }
  RequestStatus GetVolumeBitmap(size_t buffer_size, VolumeBitmap& bitmap) override {
    (void)buffer_size;
    (void)bitmap;
    return RequestStatus::kFailed;
  }
  bool OpenFile(const std::string& path) override {
    (void)path;
    return false;
  }
  void CloseFile() override {}
  RequestStatus GetFileExtents(size_t buffer_size, std::vector<FileExtent>& extents) override {
    (void)buffer_size;
    (void)extents;
    return RequestStatus::kFailed;
  }
  ChangeOutcome MoveFile(uint64_t volume_cluster, uint32_t cluster_count) override {
    (void)volume_cluster;
    (void)cluster_count;
    return ChangeOutcome::kOther;
  }
  void RestoreTimes(const std::string& path, const AttributeRecord& record) override {
    (void)path;
    (void)record;
  }
};

}  // namespace

std::unique_ptr<DefragVolume> MakeDefragVolume() { return std::make_unique<Win32DefragVolume>(); }

}  // namespace platform::win32
