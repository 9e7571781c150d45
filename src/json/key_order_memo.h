// An accelerator of the canonical transcoder (json/canonical.cc), which is
// complete without it. Objects of a list mostly have the keys of the one
// before them at their depth, in the same order: for each depth the memo
// keeps the keys of the last object put in key order there, as canonical
// text, and the order found for them. When the next object there that is
// not in key order has exactly those keys, in the same order, the memo
// gives that order and the object is not sorted. Any other object is
// refused back to the transcoder, which sorts it and has the memo remember
// what it found. Equal canonical texts are equal keys, so the order found
// for one object holds for every object with its keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kvar::json {

class KeyOrderMemo {
 public:
  // The order remembered at `depth` for an object of `count` members whose
  // i-th key is key(i): the input indices of the members kept, in key
  // order, and their number in `kept`; or nullptr when the keys are not the
  // remembered ones.
  template <class KeyAt>
  const uint32_t* order_for(size_t depth, size_t count, KeyAt key, size_t& kept) const {
    if (depth >= entries_.size()) return nullptr;
    const Entry& e = entries_[depth];
    if (e.sizes.size() != count || count == 0) return nullptr;
    const char* k = e.keys.data();
    for (size_t i = 0; i < count; ++i) {
      const std::string_view next = key(i);
      if (next.size() != e.sizes[i] || !same_bytes(k, next.data(), next.size())) return nullptr;
      k += next.size();
    }
    kept = e.order.size();
    return e.order.data();
  }

  // Remembers at `depth` the keys key(0) to key(count - 1) and the order
  // found for them, `kept` input indices.
  template <class KeyAt>
  void remember(size_t depth, size_t count, KeyAt key, const uint32_t* order, size_t kept) {
    if (depth >= entries_.size()) entries_.resize(depth + 1);
    Entry& e = entries_[depth];
    e.keys.clear();
    e.sizes.clear();
    for (size_t i = 0; i < count; ++i) {
      const std::string_view k = key(i);
      e.keys.append(k);
      e.sizes.push_back(static_cast<uint32_t>(k.size()));
    }
    e.order.assign(order, order + kept);
  }

 private:
  struct Entry {
    std::string keys;  // one after another
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> order;
  };

  // Keys are short: compared in place rather than through a library call.
  static bool same_bytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  std::vector<Entry> entries_;  // by depth
};

}  // namespace kvar::json
