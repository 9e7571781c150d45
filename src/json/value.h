// The JSON value: null, boolean, three number forms (unsigned 64-bit,
// negative 64-bit, floating), UTF-8 string, array and object. An object keeps
// its members sorted in ascending byte order of their keys, with unique keys,
// so everything written from a value lists members sorted.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/text_block.h"

namespace kvar::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// JSON text already in the writer's canonical form, kept as text: an admin
// answer passed on without being taken apart. The writer copies it verbatim,
// or, with `as_string`, writes it as one JSON string holding that text.
struct RawJson {
  std::shared_ptr<const TextBlock> text;
  bool as_string = false;
  friend bool operator==(const RawJson& a, const RawJson& b) {
    return a.as_string == b.as_string && a.text->view() == b.text->view();
  }
};

// Members sorted by key (byte order), keys unique.
class Object {
 public:
  Object() = default;
  Object(std::initializer_list<Member> members);
  // Declared here and defaulted below, once Member is complete: some
  // compilers instantiate the destructor of vector<Member> eagerly.
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  // Inserts or replaces the member `key`.
  void set(std::string key, Value value);
  // The value of `key`, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  size_t size() const;
  bool empty() const;
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  // Takes members in any order; sorts them and keeps the last of equal keys.
  // When `duplicate` is given and some key occurs more than once, one such
  // key is stored there.
  static Object from_unsorted(std::vector<Member> members, std::string* duplicate = nullptr);

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
};

class Value {
 public:
  enum class Kind { kNull, kBool, kUnsigned, kNegative, kFloat, kString, kArray, kObject, kRaw };

  Value() = default;                     // null
  Value(Array a) : v_(std::move(a)) {}   // NOLINT: implicit by design
  Value(Object o) : v_(std::move(o)) {}  // NOLINT

  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(Tag{}, b); }
  static Value unsigned_int(uint64_t u) { return Value(Tag{}, u); }
  // `i` must be negative; use integer() for any signed value.
  static Value negative_int(int64_t i) { return Value(Tag{}, i); }
  // Unsigned form for i >= 0, negative form otherwise.
  static Value integer(int64_t i) {
    return i >= 0 ? unsigned_int(static_cast<uint64_t>(i)) : negative_int(i);
  }
  static Value floating(double d) { return Value(Tag{}, d); }
  static Value string(std::string s) { return Value(Tag{}, std::move(s)); }
  // `text` must be canonical JSON text (see RawJson).
  static Value raw(std::shared_ptr<const TextBlock> text) {
    return Value(Tag{}, RawJson{std::move(text), false});
  }
  // A string value whose content is `text`, shared rather than copied.
  static Value raw_string(std::shared_ptr<const TextBlock> text) {
    return Value(Tag{}, RawJson{std::move(text), true});
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_unsigned() const { return kind() == Kind::kUnsigned; }
  bool is_negative() const { return kind() == Kind::kNegative; }
  bool is_float() const { return kind() == Kind::kFloat; }
  bool is_number() const { return is_unsigned() || is_negative() || is_float(); }
  bool is_string() const { return kind() == Kind::kString; }
  bool is_array() const { return kind() == Kind::kArray; }
  bool is_object() const { return kind() == Kind::kObject; }
  bool is_raw() const { return kind() == Kind::kRaw; }

  // Accessors; each assumes the matching kind.
  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_unsigned() const { return std::get<uint64_t>(v_); }
  int64_t as_negative() const { return std::get<int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  const RawJson& as_raw() const { return std::get<RawJson>(v_); }

  // Any number form converted to a double.
  double to_double() const;

  // The member `key` when this is an object that has it, else nullptr.
  const Value* get(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  struct Tag {};
  template <class T>
  Value(Tag, T&& t) : v_(std::forward<T>(t)) {}

  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object, RawJson>
      v_;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;

}  // namespace kvar::json
