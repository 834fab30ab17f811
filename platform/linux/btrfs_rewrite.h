#pragma once
// Rewrites through btrfs itself: the file system copies the data, our code never writes it.
#include <cstdint>

#include "platform/change_outcome.h"
#include "platform/compression_choice.h"

namespace platform::btrfs {

// True when any extent of the open file is shared with another file or a snapshot: rewriting it
// would unshare the data and grow the disk usage.
bool HasSharedExtents(int fd);

// True when the drive of the open file has room for a rewrite of `file_bytes` plus the margin.
// A rewrite that runs out of space midway is no refusal: btrfs stops, reports success, and leaves
// the file in more, and partly unshared, extents than before, so room is asked for first.
bool HasRoomForRewrite(int fd, uint64_t file_bytes);

// Rewrites every extent of the open file, compressed as chosen or uncompressed, and waits until the
// new extents are on disk, so a size measured afterwards is the new one. A level is given where
// the kernel takes one (6.15 on); older kernels compress at their default level.
ChangeOutcome RewriteExtents(int fd, bool compressed, const CompressionChoice& choice);

// The file's compression property ("btrfs.compression"), which its later writes follow: set to
// the algorithm, or removed. True when it is as asked.
bool SetCompressionProperty(int fd, CompressionAlgorithm algorithm);
bool RemoveCompressionProperty(int fd);
// The algorithm the property names, at the default level; zstd without one.
CompressionChoice PropertyChoice(int fd);

// The refusal an error number of a change stands for.
ChangeOutcome RefusalFor(int error);

// Waits until the open file's data is written and its extents are recorded.
void WaitForWriteback(int fd);

// True when any extent of the open file is stored compressed, or when that cannot be told.
bool HasCompressedExtents(int fd);

// The same from the extent map, which needs no privilege: btrfs marks compressed extents encoded.
bool HasEncodedExtents(int fd);

}  // namespace platform::btrfs
