#pragma once
#include <string_view>

namespace platform {

// What became of a requested change of a file (compression on or off, a move): done, or refused
// and why. A refused change leaves the file's data and flags as they were.
enum class ChangeOutcome {
  kDone,
  kNoRoom,          // the drive lacks room for a second copy of the file plus a margin
  kNotWritable,     // read-only file or drive, or no permission
  kOpenElsewhere,   // another program has the file open
  kShared,          // the data is shared with a snapshot or a reflinked copy
  kNoCopyOnWrite,   // a file marked no-copy-on-write cannot be compressed
  kStillCompressed, // a decompression whose rewrite the file system compressed again
  kNotSupported,    // the file system has no per-file compression, or cannot move a file
  kOther,           // any other refusal of the file system
};

// How many causes a refusal can have: every outcome but kDone.
inline constexpr int kRefusalCauseCount = 8;
// Refusals counted by cause: index = outcome - 1.
constexpr int RefusalCauseIndex(ChangeOutcome outcome) { return static_cast<int>(outcome) - 1; }
static_assert(RefusalCauseIndex(ChangeOutcome::kOther) == kRefusalCauseCount - 1);

// The cause as a reader of the log sees it; empty for a change that was done.
constexpr std::string_view ChangeOutcomeText(ChangeOutcome outcome) {
  switch (outcome) {
    case ChangeOutcome::kDone: return "";
    case ChangeOutcome::kNoRoom: return "No room for a second copy";
    case ChangeOutcome::kNotWritable: return "Read-only or no permission";
    case ChangeOutcome::kOpenElsewhere: return "Open in another program";
    case ChangeOutcome::kShared: return "Shared with a snapshot or reflink";
    case ChangeOutcome::kNoCopyOnWrite: return "No copy-on-write file";
    case ChangeOutcome::kStillCompressed: return "Compressed again by the file system";
    case ChangeOutcome::kNotSupported: return "Not supported by the file system";
    case ChangeOutcome::kOther: return "Refused by the file system";
  }
  return "Refused by the file system";
}

}  // namespace platform
