/*
 * Keeps an object's members in one vector, strictly ascending by key, so lookup is a binary search
 * and equality can compare members pairwise. set() preserves that order one member at a time,
 * while from_unsorted() establishes it once for a whole batch.
 */
#include "json/value.h"

#include <algorithm>

namespace kvar::json {
namespace {

// Compares bytes as unsigned, as std::string's own operator< does, so the searches agree with the
// order from_unsorted() sorts by.
bool key_less(const Member& m, std::string_view key) {
  return std::string_view(m.key) < key;
}

}  // namespace

Object::Object(std::initializer_list<Member> members) {
  for (const Member& m : members) set(m.key, m.value);
}

// An insertion shifts the later members and may reallocate, so pointers obtained from find() must
// not be kept across it.
void Object::set(std::string key, Value value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(key), key_less);
  if (it != members_.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members_.insert(it, Member{std::move(key), std::move(value)});
  }
}

const Value* Object::find(std::string_view key) const {
  auto it = std::lower_bound(members_.begin(), members_.end(), key, key_less);
  if (it != members_.end() && it->key == key) return &it->value;
  return nullptr;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

size_t Object::size() const {
  return members_.size();
}
bool Object::empty() const {
  return members_.empty();
}
std::vector<Member>::const_iterator Object::begin() const {
  return members_.begin();
}
std::vector<Member>::const_iterator Object::end() const {
  return members_.end();
}

Object Object::from_unsorted(std::vector<Member> members, std::string* duplicate) {
  Object o;
  bool sorted = true;
  // The comparison is strict, so equal neighbours also count as unsorted and reach the merging
  // below.
  for (size_t i = 1; i < members.size() && sorted; ++i)
    sorted = members[i - 1].key < members[i].key;
  if (!sorted) {
    // Stable, so that among equal keys the input order is kept and the last
    // wins. The few members of a typical object are sorted by insertion,
    // without the buffer a merge sort takes.
    constexpr size_t kFew = 16;
    if (members.size() <= kFew) {
      for (size_t i = 1; i < members.size(); ++i) {
        // Equal keys stay put, which keeps the insertion sort stable.
        if (!(members[i].key < members[i - 1].key)) continue;
        Member m = std::move(members[i]);
        size_t j = i;
        do {
          members[j] = std::move(members[j - 1]);
          --j;
        } while (j > 0 && m.key < members[j - 1].key);
        members[j] = std::move(m);
      }
    } else {
      std::stable_sort(members.begin(), members.end(),
                       [](const Member& a, const Member& b) { return a.key < b.key; });
    }
    // The first `kept` slots hold the unique members so far. For a=1, a=2, b=3, the second a
    // overwrites the value in slot 0, b moves to slot 1, and the erase drops slot 2.
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (kept > 0 && members[kept - 1].key == members[i].key) {
        if (duplicate != nullptr) *duplicate = members[i].key;
        members[kept - 1].value = std::move(members[i].value);
      } else {
        if (kept != i) members[kept] = std::move(members[i]);
        ++kept;
      }
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }
  o.members_ = std::move(members);
  return o;
}

bool operator==(const Object& a, const Object& b) {
  return a.members_ == b.members_;
}

// Integers beyond 2^53 may be rounded; a non-number gives 0.0, indistinguishable from a real zero.
double Value::to_double() const {
  switch (kind()) {
    case Kind::kUnsigned:
      return static_cast<double>(as_unsigned());
    case Kind::kNegative:
      return static_cast<double>(as_negative());
    case Kind::kFloat:
      return as_float();
    default:
      return 0.0;
  }
}

// A raw value gives nullptr even when its text is an object.
const Value* Value::get(std::string_view key) const {
  if (!is_object()) return nullptr;
  return as_object().find(key);
}

}  // namespace kvar::json
