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

#include <bit>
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
  // i-th key is key(i), a text with eight bytes that may be read past its
  // end (the transcoder's output has that room): the input indices of the members kept, in key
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
      if (next.size() != e.sizes[i] || !same_key(k, next.data(), next.size())) return nullptr;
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
    e.keys.append(8, '\0');  // room for same_key() to read past the last key
    e.order.assign(order, order + kept);
  }

 private:
  struct Entry {
    std::string keys;  // one after another
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> order;
  };

  // Whether the keys of `n` bytes at `a` and `b` are the same, compared
  // eight bytes at a time; the bytes read past them do not count.
  static bool same_key(const char* a, const char* b, size_t n) {
    uint64_t x;
    uint64_t y;
    for (; n >= 8; n -= 8, a += 8, b += 8) {
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return false;
    }
    if (n == 0) return true;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    const uint64_t counted = std::endian::native == std::endian::little
                                 ? ~uint64_t{0} >> (64 - 8 * n)
                                 : ~uint64_t{0} << (64 - 8 * n);
    return ((x ^ y) & counted) == 0;
  }

  std::vector<Entry> entries_;  // by depth
};

}  // namespace kvar::json
