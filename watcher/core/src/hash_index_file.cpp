/*
 * Reads the index into a set of hashes: a format header, then int32 hashes stored low byte first.
 * New hashes are kept as bytes until Commit writes them. A valid file gets them written just after
 * its last whole hash. A missing or foreign file is replaced by the header plus the new hashes and
 * is then reopened, so later Commits append in place.
 */
#include "watcher/hash_index_file.h"

#include "shared/use_data_format.h"

namespace watcher {

namespace {

// One hash per record of the largest use data we read: anything longer was not written by us.
constexpr size_t kMaxIndexBytes = shared::kHeaderSize + 4 * (shared::kMaxUseDataBytes / shared::kRecordFixedBytes);

}  // namespace

HashIndexFile::HashIndexFile(std::string path) {
  folder_ = platform::ProgramFolder::Containing(path, name_);
  file_ = folder_.Open(name_, platform::FileAccess::kReadWrite);
  if (!file_.Valid()) {
    state_ = file_.State() == platform::FileState::kMissing ? State::kMissing : State::kUnavailable;
    return;
  }
  std::string bytes;
  // Reading one byte past the limit is enough to tell a file too large to be ours.
  if (!file_.ReadAll(kMaxIndexBytes + 1, bytes)) {
    file_ = platform::ProgramFile();
    state_ = State::kUnavailable;
    return;
  }
  if (bytes.size() > kMaxIndexBytes || !shared::HasFormatTag(bytes)) {
    state_ = State::kForeign;
    return;
  }
  state_ = State::kValid;
  // A cut trailing hash is left out: a header plus 10 bytes gives 2 whole hashes.
  whole_hashes_ = (bytes.size() - shared::kHeaderSize) / 4;
  hashes_.reserve(whole_hashes_);
  for (size_t i = 0; i < whole_hashes_; ++i) {
    uint32_t bits = 0;
    // Hashes are read low byte first, as Add writes them.
    for (size_t b = 0; b < 4; ++b) bits |= uint32_t{static_cast<unsigned char>(bytes[shared::kHeaderSize + 4 * i + b])} << (8 * b);
    hashes_.insert(static_cast<int32_t>(bits));
  }
}

void HashIndexFile::Add(int32_t hash) {
  // A hash already known, from the file or from an earlier Add, is not added twice.
  if (!hashes_.insert(hash).second) return;
  const auto bits = static_cast<uint32_t>(hash);
  for (size_t b = 0; b < 4; ++b) added_.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
}

bool HashIndexFile::Commit() {
  if (state_ == State::kUnavailable) return false;
  if (state_ == State::kValid) {
    if (added_.empty()) return true;
    // After the last whole hash: a partial one left by a cut write is overwritten.
    if (!file_.WriteAt(added_, shared::kHeaderSize + 4 * whole_hashes_)) return false;
  } else {
    if (!folder_.Replace(name_, shared::LoneHeader() + added_)) return false;
    state_ = State::kValid;
    file_ = folder_.Open(name_, platform::FileAccess::kReadWrite);
    if (!file_.Valid()) state_ = State::kUnavailable;
  }
  whole_hashes_ += added_.size() / 4;
  added_.clear();
  return true;
}

}  // namespace watcher
