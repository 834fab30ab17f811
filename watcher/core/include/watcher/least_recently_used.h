#pragma once
#include <cstddef>
#include <string>

namespace watcher {

// Makes use data content (header and whole records) fit in `limit` bytes by dropping the records
// used least recently: lowest LastUse first, and of equal ones the earliest in the file, until the
// rest fits. The records kept stay in their order. The header always stays.
void DropLeastRecentlyUsed(std::string& content, size_t limit);

}  // namespace watcher
