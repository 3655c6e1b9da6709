// FlatStringSet: a fixed set of strings in two flat arrays, for the exact
// addresses of an allow list. Tens of thousands of addresses cost their
// characters, four bytes of offset and eight of table each, instead of a node,
// a string object and a heap block of their own apiece in a hash set.
//
// Threads: immutable once built; Contains may be called from any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace opl {

class FlatStringSet {
 public:
  explicit FlatStringSet(const std::vector<std::string>& entries) {
    size_t size = 0;
    for (const std::string& entry : entries) size += entry.size();
    text_.reserve(size);
    ends_.reserve(entries.size() + 1);
    ends_.push_back(0);
    // Open addressing at most half full: a miss ends at the first empty slot.
    size_t slots = 16;
    while (slots < 2 * entries.size()) slots *= 2;
    slots_.assign(slots, kEmpty);
    mask_ = slots - 1;
    for (const std::string& entry : entries) {
      if (Contains(entry)) continue;
      const auto index = static_cast<uint32_t>(ends_.size() - 1);
      text_ += entry;
      ends_.push_back(static_cast<uint32_t>(text_.size()));
      size_t slot = Hash(entry) & mask_;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
      slots_[slot] = index;
    }
  }

  bool Contains(std::string_view subject) const {
    for (size_t slot = Hash(subject) & mask_; slots_[slot] != kEmpty; slot = (slot + 1) & mask_) {
      if (Entry(slots_[slot]) == subject) return true;
    }
    return false;
  }

  size_t size() const { return ends_.size() - 1; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static size_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  std::string_view Entry(uint32_t index) const {
    return std::string_view(text_).substr(ends_[index], ends_[index + 1] - ends_[index]);
  }

  std::string text_;             // every entry, one after the other
  std::vector<uint32_t> ends_;   // entry i is text_[ends_[i], ends_[i + 1])
  std::vector<uint32_t> slots_;  // entry indexes by hash, kEmpty where none
  size_t mask_ = 0;
};

}  // namespace opl
