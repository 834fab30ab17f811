#include "platform/file_system.h"
#include "win32_services.h"
#include "windows_api.h"

namespace platform::win32 {

namespace {

class Win32FileSystem final : public FileSystem {
 public:
  bool ReadAttributes(const std::string& path, AttributeRecord& record) override { return ReadAttributeRecord(path, record); }
  int64_t CompressedSize(const std::string& path) override {
    (void)path;
    return -1;
  }
  bool GetDiskFreeSpace(const std::string& path, DiskGeometry& geometry) override {
    (void)path;
    (void)geometry;
    return false;
  }
  ChangeOutcome SetCompression(const std::string& path, const AttributeRecord& record, bool compress) override {
    (void)path;
    (void)record;
    (void)compress;
    return ChangeOutcome::kOther;
  }
  int64_t ReadFileStart(const std::string& path, char* buffer, size_t size) override {
    (void)path;
    (void)buffer;
    (void)size;
    return -1;
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace platform::win32
