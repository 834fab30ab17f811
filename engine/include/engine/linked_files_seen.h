#pragma once
#include <cstddef>
#include <unordered_set>

#include "platform/attribute_record.h"

namespace engine {

// The files with more than one name met so far in a pass. A file is examined under the first of
// its names only: its size counts once and it gets one decision, that of its first name.
class LinkedFilesSeen {
 public:
  // True when the file is met for the first time in this pass; always for a file of one name,
  // which is never remembered.
  bool FirstMeeting(const platform::AttributeRecord& record) {
    return record.link_count <= 1 || seen_.insert(record.identity).second;
  }
  void Clear() { seen_.clear(); }

 private:
  struct IdentityHash {
    size_t operator()(const platform::FileIdentity& id) const {
      return std::hash<uint64_t>()(id.file * 0x9E3779B97F4A7C15ull ^ id.volume);
    }
  };
  std::unordered_set<platform::FileIdentity, IdentityHash> seen_;
};

}  // namespace engine
