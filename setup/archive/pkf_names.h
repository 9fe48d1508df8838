// Double-NUL lists (NUL-terminated strings ended by an empty string): walking
// one, and building one to hand over as a PkfNameList.
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "pkf.h"

// The strings of a double-NUL list in order; a null list has none.
class PkfNames {
 public:
  explicit PkfNames(const char* list) : list_(list) {}

  class iterator {
   public:
    using value_type = const char*;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    explicit iterator(const char* at) : at_(at && *at ? at : nullptr) {}
    const char* operator*() const { return at_; }
    iterator& operator++() {
      at_ += std::strlen(at_) + 1;
      if (!*at_) at_ = nullptr;
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const char* at_ = nullptr;
  };
  iterator begin() const { return iterator(list_); }
  iterator end() const { return iterator(); }

 private:
  const char* list_;
};

// Collects strings into a double-NUL list. May throw std::bad_alloc.
class PkfNamesBuilder {
 public:
  void add(std::string_view s) {
    bytes_.pop_back();
    bytes_.append(s);
    bytes_.push_back('\0');
    bytes_.push_back('\0');
  }
  // The list as built so far (valid until the next add).
  const char* data() const { return bytes_.data(); }
  PkfNameList release() {
    auto list = std::make_unique<char[]>(bytes_.size());
    std::memcpy(list.get(), bytes_.data(), bytes_.size());
    bytes_.assign(1, '\0');
    return list;
  }

 private:
  std::string bytes_ = std::string(1, '\0');
};
