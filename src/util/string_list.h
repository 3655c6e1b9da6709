// StringList: a list of texts kept in one block of characters, for the lists
// of a configuration that may be long (tens of thousands of allowed addresses
// and patterns). An entry costs its characters and four bytes, where a
// std::vector<std::string> costs a string object and a heap block of its own
// apiece; the entries are read as views into the block.
//
// Threads: like a std::vector, any number of readers or one writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace opl {

class StringList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    const_iterator(const StringList* list, size_t index) : list_(list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    std::string_view operator[](difference_type n) const {
      return (*list_)[index_ + static_cast<size_t>(n)];
    }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    const_iterator& operator--() {
      --index_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --index_;
      return before;
    }
    const_iterator& operator+=(difference_type n) {
      index_ += static_cast<size_t>(n);
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      index_ -= static_cast<size_t>(n);
      return *this;
    }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.index_ == b.index_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.index_ <=> b.index_;
    }

   private:
    const StringList* list_ = nullptr;
    size_t index_ = 0;
  };

  StringList() = default;
  StringList(std::initializer_list<std::string_view> entries) {
    for (const std::string_view entry : entries) push_back(entry);
  }
  // NOLINTNEXTLINE(google-explicit-constructor): a list of strings is one.
  StringList(const std::vector<std::string>& entries) {
    size_t characters = 0;
    for (const std::string& entry : entries) characters += entry.size();
    reserve(entries.size(), characters);
    for (const std::string& entry : entries) push_back(entry);
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](size_t index) const {
    const size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
  }
  std::string_view front() const { return (*this)[0]; }
  std::string_view back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }

  void push_back(std::string_view entry) {
    text_ += entry;
    ends_.push_back(static_cast<uint32_t>(text_.size()));
  }
  void reserve(size_t entries, size_t characters) {
    ends_.reserve(entries);
    text_.reserve(characters);
  }
  void clear() {
    text_.clear();
    ends_.clear();
  }

  // The entries as strings of their own.
  std::vector<std::string> ToVector() const { return std::vector<std::string>(begin(), end()); }

  friend bool operator==(const StringList& a, const StringList& b) {
    return a.ends_ == b.ends_ && a.text_ == b.text_;
  }
  friend bool operator==(const StringList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < b.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  std::string text_;            // every entry, one after the other
  std::vector<uint32_t> ends_;  // entry i ends at ends_[i] and begins where i - 1 ends
};

}  // namespace opl
