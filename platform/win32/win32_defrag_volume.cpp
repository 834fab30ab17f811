/*
 * Win32DefragVolume serves a defragmenter through two handles: one on the volume device and one on
 * a single file. OpenVolume must come first; it finds the drive of a path, opens its device and
 * keeps the volume serial. GetVolumeBitmap reads which clusters are in use. OpenFile and
 * GetFileExtents read where one file's clusters lie, and MoveFile moves that file through the
 * volume handle, so both handles must be open. A request whose answer does not fit the caller's
 * buffer size reports kMoreData rather than failing.
 */
#include <cstring>
#include <vector>

#include "change_refusal.h"
#include "file_open.h"
#include "platform/defrag_volume.h"
#include "time_restore.h"
#include "win32_services.h"
#include "win32_text.h"

namespace platform::win32 {

namespace {

// The volume device of the drive holding `system_path` ("\\?\Volume{...}" without the trailing
// '\', which would name its root folder instead).
std::wstring VolumeDeviceOf(const std::wstring& root) {
  wchar_t name[MAX_PATH + 1] = {};
  // An empty root or a failed lookup gives an empty device name, which OpenVolume treats as
  // failure.
  if (root.empty() || !GetVolumeNameForVolumeMountPointW(root.c_str(), name, MAX_PATH + 1)) return {};
  std::wstring device(name);
  if (!device.empty() && device.back() == L'\\') device.pop_back();
  return device;
}

// ERROR_MORE_DATA means the system filled the buffer with only part of its answer, so it is kept
// apart from other failures.
RequestStatus StatusOf(BOOL done) {
  if (done) return RequestStatus::kOk;
  return GetLastError() == ERROR_MORE_DATA ? RequestStatus::kMoreData : RequestStatus::kFailed;
}

class Win32DefragVolume final : public DefragVolume {
 public:
  bool OpenVolume(const std::string& file_path) override {
    // Closing first drops any earlier file and volume handles; root_ is replaced even if this open
    // then fails, so FreeSpace asks about the new drive.
    CloseVolume();
    root_ = VolumeRootOf(SystemPath(file_path));
    const std::wstring device = VolumeDeviceOf(root_);
    if (device.empty()) return false;
    volume_.Reset(CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
    DWORD serial = 0;
    // Without the serial the open counts as failed, and the device handle is dropped so later
    // requests refuse.
    if (!volume_.Valid() || !GetVolumeInformationW(root_.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
      volume_.Reset();
      return false;
    }
    serial_ = serial;
    return true;
  }

  void CloseVolume() override {
    CloseFile();
    volume_.Reset();
  }

  uint64_t VolumeIdentity() const override { return serial_; }

  bool FreeSpace(DiskGeometry& geometry) override { return VolumeSpace(root_, geometry); }

  bool TotalPhysicalMemory(uint64_t& bytes) override {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return false;
    bytes = status.ullTotalPhys;
    return true;
  }

  RequestStatus GetVolumeBitmap(size_t buffer_size, VolumeBitmap& bitmap) override {
    // DeviceIoControl takes the size as a DWORD, and the answer must at least hold its two-value
    // header.
    if (!volume_.Valid() || buffer_size < kBitmapAnswerHeader || buffer_size > 0xFFFFFFFFu) return RequestStatus::kFailed;
    // A zeroed start asks for the bitmap from cluster 0.
    STARTING_LCN_INPUT_BUFFER start{};
    std::vector<uint8_t> answer(buffer_size);
    DWORD returned = 0;
    const RequestStatus status = StatusOf(DeviceIoControl(volume_.Get(), FSCTL_GET_VOLUME_BITMAP, &start, sizeof start,
                                                          answer.data(), static_cast<DWORD>(answer.size()), &returned,
                                                          nullptr));
    // A successful answer too short for its header is a failure; kMoreData passes through with
    // `bitmap` untouched.
    if (status != RequestStatus::kOk || returned < kBitmapAnswerHeader) {
      return status == RequestStatus::kOk ? RequestStatus::kFailed : status;
    }
    LARGE_INTEGER first{};
    LARGE_INTEGER count{};
    // The header holds the first cluster and then the cluster count; memcpy reads them whatever
    // the buffer's alignment.
    std::memcpy(&first, answer.data(), sizeof first);
    std::memcpy(&count, answer.data() + sizeof first, sizeof count);
    bitmap.starting_cluster = static_cast<uint64_t>(first.QuadPart);
    bitmap.cluster_count = static_cast<uint64_t>(count.QuadPart);
    // Only the bytes the system returned are copied, one bit per cluster.
    bitmap.bits.assign(answer.begin() + kBitmapAnswerHeader, answer.begin() + returned);
    return RequestStatus::kOk;
  }

  // Opened as itself (a link is refused), sharing everything: the move works beside other users.
  bool OpenFile(const std::string& path) override {
    file_ = OpenNoReparse(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, Kind::kFile);
    return file_.Valid();
  }

  void CloseFile() override { file_.Reset(); }

  RequestStatus GetFileExtents(size_t buffer_size, std::vector<FileExtent>& extents) override {
    // Clearing first means every early return leaves no extents behind.
    extents.clear();
    if (!file_.Valid() || buffer_size < kExtentsAnswerHeader || buffer_size > 0xFFFFFFFFu) return RequestStatus::kFailed;
    STARTING_VCN_INPUT_BUFFER start{};
    std::vector<uint8_t> answer(buffer_size);
    DWORD returned = 0;
    const BOOL done = DeviceIoControl(file_.Get(), FSCTL_GET_RETRIEVAL_POINTERS, &start, sizeof start, answer.data(),
                                      static_cast<DWORD>(answer.size()), &returned, nullptr);
    // A file small enough to live in its own record has no clusters at all.
    if (!done && GetLastError() == ERROR_HANDLE_EOF) return RequestStatus::kOk;
    const RequestStatus status = StatusOf(done);
    if (status != RequestStatus::kOk) return status;
    if (returned < kExtentsAnswerHeader) return RequestStatus::kFailed;
    DWORD count = 0;
    std::memcpy(&count, answer.data(), sizeof count);
    // The claimed count may not exceed what the returned bytes hold; for example, room for 2
    // entries with a count of 3 fails instead of reading past the answer.
    if (count > (returned - kExtentsAnswerHeader) / kExtentsAnswerPerExtent) return RequestStatus::kFailed;
    for (DWORD i = 0; i < count; ++i) {
      LARGE_INTEGER next{};
      LARGE_INTEGER cluster{};
      const uint8_t* at = answer.data() + kExtentsAnswerHeader + i * kExtentsAnswerPerExtent;
      std::memcpy(&next, at, sizeof next);
      std::memcpy(&cluster, at + sizeof next, sizeof cluster);
      extents.push_back({static_cast<uint64_t>(next.QuadPart), static_cast<uint64_t>(cluster.QuadPart)});
    }
    return RequestStatus::kOk;
  }

  ChangeOutcome MoveFile(uint64_t volume_cluster, uint32_t cluster_count) override {
    if (!volume_.Valid() || !file_.Valid()) return ChangeOutcome::kOther;
    MOVE_FILE_DATA move{};
    move.FileHandle = file_.Get();
    // The move starts at the file's first cluster and places `cluster_count` clusters from
    // `volume_cluster` on.
    move.StartingVcn.QuadPart = 0;
    move.StartingLcn.QuadPart = static_cast<LONGLONG>(volume_cluster);
    move.ClusterCount = cluster_count;
    DWORD returned = 0;
    if (!DeviceIoControl(volume_.Get(), FSCTL_MOVE_FILE, &move, sizeof move, nullptr, 0, &returned, nullptr)) {
      return RefusalFor(GetLastError());
    }
    return ChangeOutcome::kDone;
  }

  void RestoreTimes(const std::string& path, const AttributeRecord& record) override {
    // A separate handle is opened because file_ lacks the right to write attributes.
    const Handle file = OpenNoReparse(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, Kind::kFile);
    // Times go back only when the file is unwritten since `record`, so a file changed meanwhile
    // keeps its new times.
    if (file.Valid() && UnwrittenSince(file.Get(), record)) win32::RestoreTimes(file.Get(), record);
  }

 private:
  // The root folder with its trailing separator, as VolumeSpace and GetVolumeInformationW take it.
  std::wstring root_;
  Handle volume_;
  Handle file_;
  uint64_t serial_ = 0;
};

}  // namespace

std::unique_ptr<DefragVolume> MakeDefragVolume() { return std::make_unique<Win32DefragVolume>(); }

}  // namespace platform::win32
