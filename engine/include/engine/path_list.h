#pragma once
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A list of file paths kept compact: the folder part is stored once for each run of paths that
// share it (the walk adds a folder's files one after another), the names packed in one buffer. A
// million paths then take a few bytes more than their names, not a heap string each.
class PathList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string;

    const_iterator(const PathList* list, size_t index) : list_(list), index_(index) {}
    std::string operator*() const { return list_->at(index_); }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const PathList* list_;
    size_t index_;
  };
  using value_type = std::string;
  using iterator = const_iterator;

  void push_back(std::string_view path);
  void clear();
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::string at(size_t index) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, entries_.size()}; }

 private:
  struct Entry {
    uint32_t folder;  // index into folders_
    uint32_t name_length;
    size_t name_start;  // in names_
  };
  std::vector<std::string> folders_;  // each up to and with its last separator
  std::string names_;
  std::vector<Entry> entries_;
};

}  // namespace engine
