// FlatStringSet: a fixed set of strings behind one open-addressing table of
// indexes, for the exact addresses of an allow list and the origins of its
// patterns. Tens of thousands of entries cost 8-16 bytes of table each,
// instead of a node, a string object and a heap block of their own apiece in a
// hash set, and their characters either once in one text of the set's own
// (Copying) or not at all (Viewing a list that outlives the set).
//
// Threads: immutable once built; Contains and Find may be called from any
// thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/string_list.h"

namespace opl {

class FlatStringSet {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  // The set of entries, with a copy of their characters.
  static FlatStringSet Copying(const std::vector<std::string>& entries) {
    FlatStringSet set;
    size_t size = 0;
    for (const std::string& entry : entries) size += entry.size();
    set.text_.reserve(size);
    set.ends_.reserve(entries.size() + 1);
    set.ends_.push_back(0);
    set.Size(entries.size());
    for (const std::string& entry : entries) {
      if (set.Contains(entry)) continue;
      set.text_ += entry;
      set.ends_.push_back(static_cast<uint32_t>(set.text_.size()));
      set.Place(static_cast<uint32_t>(set.ends_.size() - 2));
    }
    return set;
  }

  // The set of entries, which must outlive it and not change.
  static FlatStringSet Viewing(const StringList& entries) {
    FlatStringSet set;
    set.list_ = &entries;
    set.Size(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      if (set.Find(entries[i]) == kNone) set.Place(static_cast<uint32_t>(i));
    }
    return set;
  }
  static FlatStringSet Viewing(const StringList&&) = delete;

  bool Contains(std::string_view subject) const { return Find(subject) != kNone; }

  // The entry's index (among the distinct entries when copying, in the list
  // when viewing; the first of equal ones), or kNone.
  size_t Find(std::string_view subject) const {
    for (size_t slot = Hash(subject) & mask_; slots_[slot] != kEmpty; slot = (slot + 1) & mask_) {
      if (Entry(slots_[slot]) == subject) return slots_[slot];
    }
    return kNone;
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static size_t Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  FlatStringSet() = default;

  // At most half full: a miss ends at the first empty slot.
  void Size(size_t entries) {
    size_t slots = 16;
    while (slots < 2 * entries) slots *= 2;
    slots_.assign(slots, kEmpty);
    mask_ = slots - 1;
  }

  void Place(uint32_t index) {
    size_t slot = Hash(Entry(index)) & mask_;
    while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
    slots_[slot] = index;
  }

  std::string_view Entry(uint32_t index) const {
    if (list_ != nullptr) return (*list_)[index];
    return std::string_view(text_).substr(ends_[index], ends_[index + 1] - ends_[index]);
  }

  const StringList* list_ = nullptr;  // the entries when viewing
  std::string text_;                  // when copying: every entry, one after the other
  std::vector<uint32_t> ends_;        // entry i is text_[ends_[i], ends_[i + 1])
  std::vector<uint32_t> slots_;       // entry indexes by hash, kEmpty where none
  size_t mask_ = 0;
};

}  // namespace opl
